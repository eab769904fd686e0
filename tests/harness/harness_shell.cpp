#include "harness_shell.hpp"

namespace duvovu::harness {

asio::awaitable<std::optional<std::string>> HarnessShell::page_url(const Caller&) { co_return url_; }

asio::awaitable<DialogAnswer> HarnessShell::confirm(ConfirmRequest) { co_return options_.dialogs; }

asio::awaitable<FolderAnswer> HarnessShell::pick_folder(std::string) {
  if (!options_.pick) co_return FolderAnswer{FolderAnswer::Kind::cancelled, {}, {}};
  co_return FolderAnswer{FolderAnswer::Kind::local_path, *options_.pick, {}};
}

}  // namespace duvovu::harness
