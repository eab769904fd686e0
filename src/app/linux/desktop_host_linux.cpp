#include "app/desktop_host.hpp"

#include <asio/thread_pool.hpp>
#include <wx/app.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/log.h>
#include <wx/timer.h>
#include <wx/mstream.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/host_actions.hpp"
#include "app/host_setup.hpp"
#include "app/lifecycle.hpp"
#include "app/linux/gtk_start_linux.hpp"
#include "app/linux/exit_requests_linux.hpp"
#include "app/linux/relaunch_linux.hpp"
#include "app/quit_request.hpp"
#include "core/app_identity.hpp"
#include "core/startup_trace.hpp"
#include "platform/single_instance.hpp"
#include "shell/app_icons.hpp"
#include "shell/linux/desktop_shell_linux.hpp"
#include "shell/linux/main_window_linux.hpp"
#include "shell/linux/page_bridge_linux.hpp"
#include "shell/linux/page_view_linux.hpp"
#include "shell/tray.hpp"
#include "shell/ui_thread.hpp"
#include "update/update_check.hpp"
#include "core/task_pool.hpp"

namespace duvovu {
namespace {

void show_main_window() {
  if (auto* window = shell::find_main_window()) window->bring_forward();
}

// Whether the person has the page in front of them.
bool main_window_attended() {
  auto* window = shell::find_main_window();
  return window != nullptr && window->IsShown() && !window->IsIconized() && window->IsActive();
}

wxIconBundle application_icons() {
  wxIconBundle icons;
  for (auto png : {shell::icon_32_png(), shell::icon_128_png()}) {
    wxMemoryInputStream stream(png.data(), png.size());
    wxImage image(stream, wxBITMAP_TYPE_PNG);
    if (!image.IsOk()) continue;
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(image));
    icons.AddIcon(icon);
  }
  return icons;
}

// Everything the desktop host owns outside the toolkit. It outlives the
// application object.
struct HostRuntime {
  HostRuntime(DesktopHostLimits limits, bool background)
      : limits(limits),
        background(background),
        desktop([this] { return host.quitting().load(); }),
        services(desktop, host, update_context),
        lifecycle(host, pool.get_executor(), limits.shutdown, [this] { end_event_loop(); }),
        bridge(host, services.for_page, pool.get_executor()) {
    update_context.restart = [this] { restart(); };
  }

  // The shutdown task is done: the loop ends once no dialog holds a nested loop.
  void end_event_loop() {
    // When the queue is closed the loop is ending already; nothing is left to do.
    shell::post_to_ui([this] { finish_event_loop(); });
  }
  void finish_event_loop() {
    if (!desktop.close_dialogs()) {
      // Their nested loops unwind once control returns to them; posting
      // straight back would keep the event queue busy and never let them.
      auto* retry = new wxTimer();
      retry->Bind(wxEVT_TIMER, [this, retry](wxTimerEvent&) {
        wxTheApp->CallAfter([retry] { delete retry; });
        finish_event_loop();
      });
      retry->StartOnce(50);
      return;
    }
    if (exit_requests) exit_requests->finished();
    // The toolkit drops a request to end a loop that is not running yet, and
    // the web view's creation may serve events before the main loop starts.
    event_loop_ended = true;
    if (wxTheApp != nullptr) wxTheApp->ExitMainLoop();
  }

  // The run-event handler for an exit request.
  void exit_request(int exit_code) {
    if (lifecycle.allow_exit(exit_code)) finish_event_loop();
  }

  // After an installed update: the ordered quit, then the same program again.
  void restart() {
    restart_requested = true;
    lifecycle.quit();
  }

  void on_tray_item(std::string_view id) { run_tray_item(id, lifecycle, host, pool.get_executor(), show_main_window); }

  RequestNoticeShell request_notices() {
    return {main_window_attended, [this](const RequestNotice& notice) {
              if (tray) tray->notify(notice.title, notice.body);
            }};
  }

  const DesktopHostLimits limits;
  const bool background;
  std::unique_ptr<platform::InstanceLock> instance;
  Host host;
  UpdateContext update_context;
  shell::WxDesktopShell desktop;
  HostServices services;
  std::atomic<bool> restart_requested = false;
  bool event_loop_ended = false;  // UI thread only
  std::unique_ptr<shell::Tray> tray;
  std::unique_ptr<ExitRequestWatch> exit_requests;
  TaskPool pool;
  Lifecycle lifecycle;
  shell::PageBridge bridge;
};

class DesktopApp final : public wxApp {
 public:
  explicit DesktopApp(HostRuntime& runtime) : runtime_(runtime) {}

  const std::string& startup_error() const { return startup_error_; }

  bool OnInit() override {
    // No wxApp::OnInit: it would parse the command line and refuse "--background".
    // The toolkit's own diagnostics go to stderr, never into a dialog.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    auto& rt = runtime_;
    // The window without its web view: the view is made at the first show,
    // at the end of this step unless started in the background, so that the
    // agent's start below overlaps loading the web engine and the page.
    auto window = shell::MainWindow::create(application_icons(), [&rt](std::string message) {
      if (auto* main = shell::find_main_window()) rt.bridge.on_message(*main, std::move(message));
    });
    if (!window) return failed(window.error());

    // Marked before any quit can arrive, so a quit during the start waits for it.
    auto start_under_way = rt.lifecycle.agent_start_under_way();
    // Before anything is started that an exit request must end in order.
    rt.exit_requests = watch_exit_requests([&rt] { rt.exit_request(0); });

    // The agent's start (keyring, runtime, its own initialization) overlaps
    // the page's loading. It only reaches the window through the UI queue,
    // which opens below.
    begin_startup_task(rt.pool.get_executor(), rt.host, rt.update_context, show_main_window,
                       std::move(start_under_way), rt.request_notices(), rt.limits.request_poll);
    rt.desktop.set_main_window_exists(true);
    shell::open_ui_queue();

    // The setup step.
    auto tray = shell::create_tray(shell::icon_32_png(), kProductName,
                                   [&rt](std::string_view id) { rt.on_tray_item(id); });
    if (!tray) return failed(tray.error());
    rt.tray = std::move(*tray);
    // Shown while the page loads: a window that appears hidden and is shown
    // after the load costs the page up to half a second more before its
    // first call, as the web engine catches up with the window.
    if (!rt.background) (*window)->bring_forward(/*wait_for_page=*/false);
    trace_point("setup step done");
    return true;
  }

  int OnRun() override {
    // An exit that completed during the setup step ends the run here.
    const int code = runtime_.event_loop_ended ? 0 : wxApp::OnRun();
    return runtime_.restart_requested ? kRestartExitCode : code;
  }

  int OnExit() override {
    // From here on nothing new reaches the UI thread, and no task runs.
    shell::close_ui_queue();
    runtime_.tray.reset();
    runtime_.exit_requests.reset();
    stop_tasks_and_end_agent(runtime_.pool, runtime_.host);
    runtime_.instance.reset();
    return wxApp::OnExit();
  }

 private:
  bool failed(const std::string& description) {
    startup_error_ = description;
    return false;
  }

  HostRuntime& runtime_;
  std::string startup_error_;
};

// The running host a "--quit" launch reaches, while there is one.
std::atomic<HostRuntime*> quit_target = nullptr;

struct QuitTarget {
  explicit QuitTarget(HostRuntime& runtime) { quit_target = &runtime; }
  ~QuitTarget() { quit_target = nullptr; }
  QuitTarget(const QuitTarget&) = delete;
  QuitTarget& operator=(const QuitTarget&) = delete;
};

}  // namespace

int run_desktop_host(int argc, char** argv, DesktopHostLimits limits) {
  trace_point("process start");
  const auto relaunch = Relaunch::of_this_process(argc, argv);
  const bool background = has_background_argument(argc, argv);

  auto instance = platform::claim_instance(kIdentifier, [] { shell::post_to_ui(show_main_window); }, [] {
    // "--quit" from another launch: the tray's Quit, answered with whether
    // the window was shown.
    return quit_on_request([] {
      auto* window = shell::find_main_window();
      const bool shown = window != nullptr && window->IsShown();
      if (HostRuntime* rt = quit_target.load()) rt->lifecycle.quit();
      return shown;
    });
  });
  if (instance.outcome == platform::InstanceOutcome::handed_over) return 0;
  if (instance.outcome != platform::InstanceOutcome::first) return report_start_failure(instance.reason);

  int exit_code = 0;
  {
    HostRuntime runtime(limits, background);
    runtime.instance = std::move(instance.lock);
    QuitTarget quit_reaches(runtime);
    name_program_for_desktop(kIdentifier);
    shell::prepare_web_engine();
    auto* app = new DesktopApp(runtime);
    wxApp::SetInstance(app);
    bool started;
    {
      wxLogNull quiet;  // the failure is reported below, in our own words
      started = wxEntryStart(argc, argv);
    }
    if (!started) return report_start_failure(display_failure());
    trace_point("toolkit ready");
    if (!app->CallOnInit()) {
      exit_code = report_start_failure(app->startup_error());
      app->OnExit();
      wxEntryCleanup();
      return exit_code;
    }
    exit_code = app->OnRun();
    app->OnExit();
    wxEntryCleanup();
    // `runtime` goes now: suspended tasks first, then the host; a pipe still
    // held releases the agent.
  }

  if (exit_code == kRestartExitCode) {
    relaunch.exec();
    return 0;  // could not start again; the update's installer ran regardless
  }
  return exit_code;
}

}  // namespace duvovu
