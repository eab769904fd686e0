#include "shell/windows/desktop_shell_windows.hpp"

#include <asio/use_awaitable.hpp>

#include "shell/ui_thread.hpp"
#include "shell/windows/dialogs_windows.hpp"

namespace duvovu::shell::windows {
namespace {

// One page call's view of the shell: the URL the call came with, and
// everything else from the shell itself.
class CallShell final : public gateway::DesktopShell {
 public:
  CallShell(gateway::DesktopShell& shell, std::optional<std::string> page_url)
      : shell_(shell), page_url_(std::move(page_url)) {}

  asio::awaitable<std::optional<std::string>> page_url(const gateway::Caller&) override { co_return page_url_; }
  bool has_main_window() override { return shell_.has_main_window(); }
  asio::awaitable<gateway::DialogAnswer> confirm(gateway::ConfirmRequest request) override {
    co_return co_await shell_.confirm(std::move(request));
  }
  asio::awaitable<gateway::FolderAnswer> pick_folder(std::string title) override {
    co_return co_await shell_.pick_folder(std::move(title));
  }

 private:
  gateway::DesktopShell& shell_;
  std::optional<std::string> page_url_;
};

struct CallServices {
  CallServices(const gateway::ShellServices& all, std::optional<std::string> page_url)
      : shell(all.desktop, std::move(page_url)),
        services{shell, all.check_for_update, all.own_executable, all.startup_registration} {}
  CallShell shell;
  gateway::ShellServices services;
};

// The window a caller handle names, if it still exists.
HWND window_for(std::uintptr_t handle) {
  auto window = reinterpret_cast<HWND>(handle);
  return window != nullptr && ::IsWindow(window) ? window : nullptr;
}

}  // namespace

asio::awaitable<std::optional<std::string>> WindowsDesktopShell::page_url(const gateway::Caller&) {
  co_return std::nullopt;
}

asio::awaitable<gateway::DialogAnswer> WindowsDesktopShell::confirm(gateway::ConfirmRequest request) {
  auto ask = [this, request = std::move(request)]() -> gateway::DialogAnswer {
    if (quitting()) return gateway::DialogAnswer::stopped;
    HWND parent =
        request.parent == gateway::DialogParent::main_window ? main_window_.load() : window_for(request.caller.window);
    ++open_dialogs_;
    const gateway::DialogAnswer answer = show_confirmation(parent, request.title, request.message);
    --open_dialogs_;
    return answer;
  };
  co_return co_await async_run(ui_thread, std::move(ask), asio::use_awaitable);
}

asio::awaitable<gateway::FolderAnswer> WindowsDesktopShell::pick_folder(std::string title) {
  auto pick = [this, title = std::move(title)]() -> gateway::FolderAnswer {
    if (quitting()) return {};
    ++open_dialogs_;
    gateway::FolderAnswer answer = windows::pick_folder(main_window_.load(), title);
    --open_dialogs_;
    return answer;
  };
  co_return co_await async_run(ui_thread, std::move(pick), asio::use_awaitable);
}

bool WindowsDesktopShell::close_dialogs() {
  if (open_dialogs_ == 0) return true;
  end_open_dialogs();
  return false;
}

std::shared_ptr<gateway::ShellServices> services_for_call(const gateway::ShellServices& services,
                                                          std::optional<std::string> page_url) {
  auto call = std::make_shared<CallServices>(services, std::move(page_url));
  return {call, &call->services};
}

}  // namespace duvovu::shell::windows
