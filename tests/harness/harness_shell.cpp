#include "harness_shell.hpp"

#include "platform/process.hpp"

namespace duvovu::harness {

asio::awaitable<std::optional<std::string>> HarnessShell::page_url(const Caller&) { co_return url_; }

asio::awaitable<DialogAnswer> HarnessShell::confirm(ConfirmRequest) { co_return options_.dialogs; }

asio::awaitable<FolderAnswer> HarnessShell::pick_folder(std::string) {
  if (!options_.pick) co_return FolderAnswer{FolderAnswer::Kind::cancelled, {}, {}};
  co_return FolderAnswer{FolderAnswer::Kind::local_path, *options_.pick, {}};
}

// The update check has its own tests against a local release host; here the
// page only needs the call to come back with a status document.
asio::awaitable<void> HarnessShell::check_for_update() { co_return; }

std::optional<std::filesystem::path> HarnessShell::own_executable() { return platform::own_executable(); }

}  // namespace duvovu::harness
