#include "harness_shell.hpp"

namespace duvovu::harness {

asio::awaitable<std::optional<std::string>> HarnessShell::page_url(const gateway::Caller&) { co_return url_; }

asio::awaitable<gateway::DialogAnswer> HarnessShell::confirm(gateway::ConfirmRequest) { co_return options_.dialogs; }

asio::awaitable<gateway::FolderAnswer> HarnessShell::pick_folder(std::string) {
  if (!options_.pick) co_return gateway::FolderAnswer{gateway::FolderAnswer::Kind::cancelled, {}, {}};
  co_return gateway::FolderAnswer{gateway::FolderAnswer::Kind::local_path, *options_.pick, {}};
}

}  // namespace duvovu::harness
