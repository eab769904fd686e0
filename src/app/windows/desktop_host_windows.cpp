// The desktop host on Windows: plain Win32 with the page in WebView2, the
// notification-area icon, task dialogs, and the session's end as an exit
// request. The order of things is the Linux host's (desktop_host_linux.cpp).
#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/desktop_host.hpp"
#include "app/host_actions.hpp"
#include "app/host_setup.hpp"
#include "app/lifecycle.hpp"
#include "app/quit_request.hpp"
#include "app/replaced_files.hpp"
#include "core/app_identity.hpp"
#include "gateway/bridge_call.hpp"
#include "platform/process.hpp"
#include "platform/single_instance.hpp"
#include "platform/windows/win32_helpers_windows.hpp"
#include "shell/app_icons.hpp"
#include "shell/page_ipc.hpp"
#include "shell/tray.hpp"
#include "shell/ui_thread.hpp"
#include "shell/windows/dialogs_windows.hpp"
#include "shell/windows/main_window_windows.hpp"
#include "shell/windows/desktop_shell_windows.hpp"
#include "update/update_check.hpp"
#include "core/task_pool.hpp"

namespace duvovu {
namespace {

using shell::windows::MainWindow;
using shell::windows::WindowsDesktopShell;

struct HostRuntime;
// The running host, for hand-overs; set and read on the UI thread.
HostRuntime* active_runtime = nullptr;

// How often the end of the loop looks again while dialogs unwind.
constexpr UINT kDialogRetryMs = 50;

// Everything the desktop host owns; tear_down ends it in order.
struct HostRuntime {
  HostRuntime(DesktopHostLimits limits, bool background)
      : limits(limits),
        background(background),
        desktop([this] { return host.quitting().load(); }),
        services(desktop, host, update_context),
        lifecycle(host, pool.get_executor(), limits.shutdown, [this] { end_event_loop(); }) {
    update_context.restart = [this] { restart(); };
  }

  void show_main_window() {
    if (window) window->bring_forward();
  }

  // Whether the person has the page in front of them.
  bool main_window_attended() const {
    if (!window) return false;
    const HWND handle = window->handle();
    return ::IsWindowVisible(handle) && !::IsIconic(handle) && ::GetForegroundWindow() == handle;
  }

  RequestNoticeShell request_notices() {
    return {[this] { return main_window_attended(); },
            [this](const RequestNotice& notice) {
              if (tray) tray->notify(notice.title, notice.body);
            }};
  }

  // The shutdown task is done: the loop ends once no dialog's modal loop is left.
  void end_event_loop() {
    // When the queue is closed the loop is ending already; nothing is left to do.
    shell::post_to_ui([this] { finish_event_loop(); });
  }
  void finish_event_loop() {
    if (window) window->quit_finished();
    if (!desktop.close_dialogs()) {
      // Their modal loops unwind once control returns to them; posting
      // straight back would keep the queue busy and never let them.
      retrying = this;
      ::SetTimer(nullptr, 0, kDialogRetryMs, [](HWND, UINT, UINT_PTR timer, DWORD) {
        ::KillTimer(nullptr, timer);
        if (retrying != nullptr) retrying->finish_event_loop();
      });
      return;
    }
    ::PostQuitMessage(0);
  }

  // The session is ending, or a program asks us to end (taskkill, the
  // Restart Manager): the quit procedure, once. Unlike other exit requests,
  // a repeated one does not cut the quit short: the window holds the
  // session's end until the loop ends by itself.
  void session_ending() { lifecycle.quit(); }

  // After an installed update: the ordered quit, then the installed program again.
  void restart() {
    restart_requested = true;
    lifecycle.quit();
  }

  void on_tray_item(std::string_view id) {
    run_tray_item(id, lifecycle, host, pool.get_executor(), [this] { show_main_window(); });
  }

  // A call from the page: bridge_call as its own task, the reply back to the
  // page on the UI thread.
  void on_page_call(shell::windows::PageCall call) {
    auto call_services = shell::windows::services_for_call(services.for_page, std::move(call.page_url));
    gateway::Caller caller{shell::windows::kMainWindowLabel, reinterpret_cast<std::uintptr_t>(window->handle())};
    asio::co_spawn(pool,
                   gateway::bridge_call(host, *call_services, std::move(caller), std::move(call.arguments.method),
                                        std::move(call.arguments.value)),
                   [this, call_services, id = call.id](std::exception_ptr error, Result<Json> reply) {
                     if (error) reply = fail(std::string(shell::kActionUnfinished));
                     shell::post_to_ui([this, id, reply = std::move(reply)] {
                       if (window) window->answer(id, reply);
                     });
                   });
  }

  static inline HostRuntime* retrying = nullptr;

  const DesktopHostLimits limits;
  const bool background;
  std::unique_ptr<platform::InstanceLock> instance;
  Host host;
  UpdateContext update_context;
  WindowsDesktopShell desktop;
  HostServices services;
  std::atomic<bool> restart_requested = false;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<shell::Tray> tray;
  TaskPool pool;
  Lifecycle lifecycle;
};

// The setup step and the message loop. Returns the loop's exit code, or the
// fatal text when the window or the tray cannot be made.
Result<int> run_event_loop(HostRuntime& rt) {
  // Marked before any quit can arrive, so a quit during the start waits for it.
  auto start_under_way = rt.lifecycle.agent_start_under_way();
  // The agent's start overlaps the window's; it reaches the window only
  // through the UI queue, which opens below.
  begin_startup_task(rt.pool.get_executor(), rt.host, rt.update_context, [&rt] { rt.show_main_window(); },
                     std::move(start_under_way), rt.request_notices(), rt.limits.request_poll);

  auto window = MainWindow::create({[&rt](shell::windows::PageCall call) { rt.on_page_call(std::move(call)); },
                                    [&rt] { rt.session_ending(); }});
  if (!window) return fail(window.error());
  rt.window = std::move(*window);
  // In the background the web view waits for the window's first show.
  if (!rt.background) rt.window->load_page();
  rt.desktop.set_main_window(rt.window->handle());
  shell::open_ui_queue();

  auto tray = shell::create_tray(shell::icon_32_png(), kProductName,
                                 [&rt](std::string_view id) { rt.on_tray_item(id); });
  if (!tray) return fail(tray.error());
  rt.tray = std::move(*tray);
  if (!rt.background) rt.show_main_window();

  MSG message;
  BOOL got;
  while ((got = ::GetMessageW(&message, nullptr, 0, 0)) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return got == 0 ? static_cast<int>(message.wParam) : 0;
}

// From here on nothing new reaches the UI thread, and no task runs.
void tear_down(HostRuntime& rt) {
  // Also when the loop ended without the quit: removing the tray icon waits
  // on the shell's window, and a session's end sent meanwhile is dispatched
  // inside that wait.
  if (rt.window) rt.window->quit_finished();
  HostRuntime::retrying = nullptr;
  shell::windows::end_open_dialogs();
  shell::close_ui_queue();
  rt.tray.reset();
  stop_tasks_and_end_agent(rt.pool, rt.host);
  rt.window.reset();
  rt.instance.reset();
}

// The installed program, started afresh with our own arguments; the update's
// installer has replaced it by now.
void start_again(const std::vector<std::string>& arguments) {
  auto executable = platform::own_executable();
  if (!executable) return;
  platform::LaunchSpec spec{*executable, {arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end()}, {}};
  auto command = platform::windows::command_line(spec);
  if (!command) return;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (::CreateProcessW(executable->c_str(), command->data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &started)) {
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
  }
}

}  // namespace

int run_desktop_host(int argc, char** argv, DesktopHostLimits limits) {
  const std::vector<std::string> arguments(argv, argv + argc);
  const bool background = has_background_argument(argc, argv);

  // A later launch lets the running host take the foreground, which it then
  // does for its window.
  ::AllowSetForegroundWindow(ASFW_ANY);
  auto instance = platform::claim_instance(
      kIdentifier,
      [] {
        shell::post_to_ui([] {
          if (HostRuntime* rt = active_runtime) rt->show_main_window();
        });
      },
      // "--quit" from a setup program or the uninstaller: the tray's Quit,
      // answered with whether the window was shown.
      [] {
        return quit_on_request([] {
          HostRuntime* rt = active_runtime;
          const bool shown = rt != nullptr && rt->window && ::IsWindowVisible(rt->window->handle());
          if (rt != nullptr) rt->lifecycle.quit();
          return shown;
        });
      });
  if (instance.outcome == platform::InstanceOutcome::handed_over) return 0;
  if (instance.outcome == platform::InstanceOutcome::running_elevated) {
    // Its storage is ours too, and it cannot be reached from here.
    ::MessageBoxW(nullptr,
                  L"Corvanta Duvovu is already running as administrator. Quit it from its tray icon first, "
                  L"then start Corvanta Duvovu again.",
                  L"Corvanta Duvovu", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
    return 1;
  }
  if (instance.outcome != platform::InstanceOutcome::first) return report_start_failure(instance.reason);
  remove_replaced_files_beside_program();

  // One application identity for the taskbar: our windows group with the
  // Start menu's shortcut, which the installer gives the same identity.
  if (auto identity = platform::windows::to_wide(kIdentifier)) {
    ::SetCurrentProcessExplicitAppUserModelID(identity->c_str());
  }

  // The web view and the folder picker need a single-threaded apartment.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  int exit_code = 0;
  bool restart = false;
  {
    HostRuntime runtime(limits, background);
    runtime.instance = std::move(instance.lock);
    active_runtime = &runtime;
    auto ended = run_event_loop(runtime);
    restart = runtime.restart_requested;
    tear_down(runtime);
    active_runtime = nullptr;
    if (!ended) exit_code = report_start_failure(ended.error());
  }
  if (SUCCEEDED(com)) ::CoUninitialize();

  if (restart && exit_code == 0) start_again(arguments);
  return exit_code;
}

}  // namespace duvovu
