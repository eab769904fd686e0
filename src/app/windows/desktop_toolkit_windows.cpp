// The desktop host's toolkit on Windows: plain Win32 with the page in
// WebView2, the notification-area icon, task dialogs, and the session's end
// as a quit.
#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <asio/co_spawn.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/desktop_toolkit.hpp"
#include "app/replaced_files.hpp"
#include "core/app_identity.hpp"
#include "gateway/bridge_call.hpp"
#include "platform/process.hpp"
#include "platform/windows/win32_helpers_windows.hpp"
#include "shell/app_icons.hpp"
#include "shell/page_ipc.hpp"
#include "shell/ui_thread.hpp"
#include "shell/windows/desktop_shell_windows.hpp"
#include "shell/windows/dialogs_windows.hpp"
#include "shell/windows/main_window_windows.hpp"

namespace duvovu {
namespace {

using shell::windows::MainWindow;

// How often the end of the loop looks again while dialogs unwind.
constexpr UINT kRetryMs = 50;

class Win32Toolkit;
// The toolkit a thread timer's retry reaches; UI thread only.
Win32Toolkit* retrying = nullptr;

class Win32Toolkit final : public DesktopToolkit {
 public:
  Win32Toolkit(int argc, char** argv, const Host& host)
      : arguments_(argv, argv + argc), desktop_([host] { return host.quitting().load(); }) {
    // A later launch lets the running host take the foreground, which it
    // then does for its window.
    ::AllowSetForegroundWindow(ASFW_ANY);
  }

  gateway::DesktopShell& desktop_shell() override { return desktop_; }

  Status start(ToolkitEvents events) override {
    events_ = std::move(events);
    remove_replaced_files_beside_program();
    // One application identity for the taskbar: our windows group with the
    // Start menu's shortcut, which the installer gives the same identity.
    if (auto identity = platform::windows::to_wide(kIdentifier)) {
      ::SetCurrentProcessExplicitAppUserModelID(identity->c_str());
    }
    // The web view and the folder picker need a single-threaded apartment.
    com_ = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    return {};
  }

  int refuse_beside_elevated_host() override {
    ::MessageBoxW(nullptr,
                  L"Corvanta Duvovu is already running as administrator. Quit it from its tray icon first, "
                  L"then start Corvanta Duvovu again.",
                  L"Corvanta Duvovu", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
    return 1;
  }

  Status create_window(PageLink page, bool shown_at_start) override {
    page_.emplace(std::move(page));
    auto window = MainWindow::create({[this](shell::windows::PageCall call) { on_page_call(std::move(call)); },
                                      [this] { events_.quit(); }});
    if (!window) return fail(window.error());
    window_ = std::move(*window);
    // In the background the web view waits for the window's first show.
    if (shown_at_start) window_->load_page();
    desktop_.set_main_window(window_->handle());
    return {};
  }

  Result<std::unique_ptr<shell::Tray>> create_tray(std::function<void(std::string_view id)> on_item) override {
    return shell::create_tray(shell::icon_32_png(), kProductName, std::move(on_item));
  }

  void show_at_start() override { show_window(); }

  void show_window() override {
    if (window_) window_->bring_forward();
  }

  bool window_shown() override { return window_ && ::IsWindowVisible(window_->handle()); }

  bool window_attended() override {
    if (!window_) return false;
    const HWND handle = window_->handle();
    return ::IsWindowVisible(handle) && !::IsIconic(handle) && ::GetForegroundWindow() == handle;
  }

  // A session's end held meanwhile is let go, and a later one passes at
  // once: a modal loop beneath the hold can unwind only once it has
  // returned, and during the tear-down no WM_QUIT is left to wait for.
  void quit_finished() override {
    if (window_) window_->quit_finished();
  }

  int run_loop() override {
    MSG message;
    BOOL got;
    while ((got = ::GetMessageW(&message, nullptr, 0, 0)) > 0) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    return got == 0 ? static_cast<int>(message.wParam) : 0;
  }

  void end_loop() override { ::PostQuitMessage(0); }

  bool close_dialogs() override { return desktop_.close_dialogs(); }

  void retry_later(std::function<void()> work) override {
    retry_ = std::move(work);
    retrying = this;
    ::SetTimer(nullptr, 0, kRetryMs, [](HWND, UINT, UINT_PTR timer, DWORD) {
      ::KillTimer(nullptr, timer);
      if (retrying != nullptr && retrying->retry_) std::exchange(retrying->retry_, nullptr)();
    });
  }

  void end_ui() override {
    retrying = nullptr;
    shell::windows::end_open_dialogs();
  }

  void release_window() override { window_.reset(); }

  void finish() override {
    if (SUCCEEDED(com_)) ::CoUninitialize();
  }

  // The installed program, started afresh with our own arguments; the
  // update's installer has replaced it by now.
  void start_again() override {
    auto executable = platform::own_executable();
    if (!executable) return;
    platform::LaunchSpec spec{*executable, {arguments_.begin() + (arguments_.empty() ? 0 : 1), arguments_.end()}, {}};
    auto command = platform::windows::command_line(spec);
    if (!command) return;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (::CreateProcessW(executable->c_str(), command->data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                         &startup, &started)) {
      ::CloseHandle(started.hThread);
      ::CloseHandle(started.hProcess);
    }
  }

 private:
  // A call from the page: bridge_call as its own task, the reply back to the
  // page on the UI thread.
  void on_page_call(shell::windows::PageCall call) {
    auto call_services = shell::windows::services_for_call(page_->services, std::move(call.page_url));
    gateway::Caller caller{shell::windows::kMainWindowLabel, reinterpret_cast<std::uintptr_t>(window_->handle())};
    asio::co_spawn(page_->executor,
                   gateway::bridge_call(page_->host, *call_services, std::move(caller),
                                        std::move(call.arguments.method), std::move(call.arguments.value)),
                   [this, call_services, id = call.id](std::exception_ptr error, Result<Json> reply) {
                     if (error) reply = fail(std::string(shell::kActionUnfinished));
                     shell::post_to_ui([this, id, reply = std::move(reply)] {
                       if (window_) window_->answer(id, reply);
                     });
                   });
  }

  const std::vector<std::string> arguments_;
  shell::windows::WindowsDesktopShell desktop_;
  ToolkitEvents events_;
  HRESULT com_ = E_FAIL;
  std::optional<PageLink> page_;
  std::unique_ptr<MainWindow> window_;
  std::function<void()> retry_;
};

}  // namespace

std::unique_ptr<DesktopToolkit> make_desktop_toolkit(int argc, char** argv, const Host& host) {
  return std::make_unique<Win32Toolkit>(argc, argv, host);
}

}  // namespace duvovu
