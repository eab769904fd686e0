// The desktop host's toolkit on Linux: wxWidgets on GTK, the page in
// WebKitGTK (a module loaded at the window's first show), the tray through
// the desktop's indicator service, and the system's exit requests.
#include "app/desktop_toolkit.hpp"

#include <wx/app.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/timer.h>

#include <string>
#include <vector>

#include "app/linux/exit_requests_linux.hpp"
#include "app/linux/gtk_start_linux.hpp"
#include "app/linux/relaunch_linux.hpp"
#include "core/app_identity.hpp"
#include "shell/app_icons.hpp"
#include "shell/linux/desktop_shell_linux.hpp"
#include "shell/linux/main_window_linux.hpp"
#include "shell/linux/page_bridge_linux.hpp"
#include "shell/linux/page_view_linux.hpp"

namespace duvovu {
namespace {

// How long the end of the loop waits for dialogs' nested loops to unwind.
constexpr int kRetryMs = 50;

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

class DesktopApp final : public wxApp {
 public:
  bool OnInit() override {
    // No wxApp::OnInit: it would parse the command line and refuse "--background".
    // The toolkit's own diagnostics go to stderr, never into a dialog.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    return true;
  }
};

class WxToolkit final : public DesktopToolkit {
 public:
  WxToolkit(int argc, char** argv, const Host& host)
      : argc_(argc),
        argv_(argv),
        relaunch_(Relaunch::of_this_process(argc, argv)),
        desktop_([host] { return host.quitting().load(); }) {}

  gateway::DesktopShell& desktop_shell() override { return desktop_; }

  Status start(ToolkitEvents events) override {
    name_program_for_desktop(kIdentifier);
    shell::prepare_web_engine();
    app_ = new DesktopApp();
    wxApp::SetInstance(app_);
    bool started;
    {
      wxLogNull quiet;  // the failure is reported in our own words
      started = wxEntryStart(argc_, argv_);
    }
    if (!started) return fail(display_failure());
    toolkit_started_ = true;
    app_->CallOnInit();
    // A host without its web view cannot show its page: that stops the
    // start, whether or not the window is shown then, and before the agent's.
    if (auto found = shell::find_page_view_module(); !found) return found;
    // Before the agent's start, which an exit request must end in order.
    exit_requests_ = watch_exit_requests(std::move(events.exit_request));
    return {};
  }

  int refuse_beside_elevated_host() override { return 1; }  // only Windows has one

  Status create_window(PageLink page, bool) override {
    bridge_ = std::make_unique<shell::PageBridge>(page.host, page.services, page.executor);
    // The window without its web view: the view is made at the first show.
    auto window = shell::MainWindow::create(application_icons(), [this](std::string message) {
      auto* main = shell::find_main_window();
      if (main != nullptr && bridge_) bridge_->on_message(*main, std::move(message));
    });
    if (!window) return fail(window.error());
    desktop_.set_main_window_exists(true);
    return {};
  }

  Result<std::unique_ptr<shell::Tray>> create_tray(std::function<void(std::string_view id)> on_item) override {
    return shell::create_tray(shell::icon_32_png(), kProductName, std::move(on_item));
  }

  // Shown while the page loads: a window that appears hidden and is shown
  // after the load costs the page up to half a second more before its first
  // call, as the web engine catches up with the window.
  void show_at_start() override {
    if (auto* window = shell::find_main_window()) window->bring_forward(/*wait_for_page=*/false);
  }

  void show_window() override {
    if (auto* window = shell::find_main_window()) window->bring_forward();
  }

  bool window_shown() override {
    auto* window = shell::find_main_window();
    return window != nullptr && window->IsShown();
  }

  bool window_attended() override {
    auto* window = shell::find_main_window();
    return window != nullptr && window->IsShown() && !window->IsIconized() && window->IsActive();
  }

  void quit_finished() override {}

  // An exit that completed during the setup step ends the run here.
  int run_loop() override { return loop_ended_ ? 0 : app_->OnRun(); }

  void end_loop() override {
    // A session manager waiting for us learns that we are done.
    if (exit_requests_) exit_requests_->finished();
    // The toolkit drops a request to end a loop that is not running yet, and
    // the web view's creation may serve events before the main loop starts.
    loop_ended_ = true;
    if (wxTheApp != nullptr) wxTheApp->ExitMainLoop();
  }

  bool close_dialogs() override { return desktop_.close_dialogs(); }

  void retry_later(std::function<void()> work) override {
    auto* retry = new wxTimer();
    retry->Bind(wxEVT_TIMER, [retry, work = std::move(work)](wxTimerEvent&) {
      wxTheApp->CallAfter([retry] { delete retry; });
      work();
    });
    retry->StartOnce(kRetryMs);
  }

  void end_ui() override { exit_requests_.reset(); }

  // The window itself goes with the toolkit (finish); from here on the page's
  // messages reach nothing.
  void release_window() override { bridge_.reset(); }

  void finish() override {
    if (!toolkit_started_) return;
    app_->OnExit();
    wxEntryCleanup();
  }

  void start_again() override { relaunch_.exec(); }

 private:
  int argc_;
  char** argv_;
  const Relaunch relaunch_;  // the executable's path, taken before an update can replace it
  shell::WxDesktopShell desktop_;
  DesktopApp* app_ = nullptr;  // the toolkit's; deleted by wxEntryCleanup
  bool toolkit_started_ = false;
  bool loop_ended_ = false;
  std::unique_ptr<ExitRequestWatch> exit_requests_;
  std::unique_ptr<shell::PageBridge> bridge_;
};

}  // namespace

std::unique_ptr<DesktopToolkit> make_desktop_toolkit(int argc, char** argv, const Host& host) {
  return std::make_unique<WxToolkit>(argc, argv, host);
}

}  // namespace duvovu
