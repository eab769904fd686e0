#pragma once
// What the desktop host's one start and quit sequence (desktop_host.cpp) asks
// of a GUI toolkit. Linux: wxWidgets on GTK (linux/desktop_toolkit_linux.cpp);
// Windows: plain Win32 (windows/desktop_toolkit_windows.cpp). Everything here
// runs on the UI thread, the thread that runs the sequence.
#include <asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <string_view>

#include "agent/host.hpp"
#include "core/result.hpp"
#include "gateway/services.hpp"
#include "shell/tray.hpp"

namespace duvovu {

// What the system or another program asks of the host through the toolkit.
struct ToolkitEvents {
  // The quit procedure; a repeated request only waits for it (Windows: the
  // session's end, the Restart Manager, WM_CLOSE to the hidden window).
  std::function<void()> quit;
  // The exit-request rule: the first starts the quit, one that comes while it
  // runs ends the loop at once (Linux: SIGTERM, SIGINT, SIGHUP, the session's end).
  std::function<void()> exit_request;
};

// Where the page's calls go: bridge_call with `services`, as tasks on `executor`.
struct PageLink {
  Host host;
  gateway::ShellServices& services;
  asio::any_io_executor executor;
};

class DesktopToolkit {
 public:
  virtual ~DesktopToolkit() = default;

  // The gateway's confirmations and folder picker; exists as long as the toolkit.
  virtual gateway::DesktopShell& desktop_shell() = 0;

  // Before anything is started: the display, the apartment, what the window
  // will need. The failure's description ends the start.
  virtual Status start(ToolkitEvents events) = 0;
  // Where a launch ends that found the host running as administrator (Windows).
  virtual int refuse_beside_elevated_host() = 0;

  // The main window, hidden; `shown_at_start` says whether it is shown once
  // the setup is done, so its page may begin loading now.
  virtual Status create_window(PageLink page, bool shown_at_start) = 0;
  virtual Result<std::unique_ptr<shell::Tray>> create_tray(std::function<void(std::string_view id)> on_item) = 0;
  // The first show, at the end of the setup, while the page loads.
  virtual void show_at_start() = 0;
  // Shows the window, restores it and brings it to the front; nothing without one.
  virtual void show_window() = 0;
  virtual bool window_shown() = 0;
  // Shown, not minimised and focused: the person has the page in front of them.
  virtual bool window_attended() = 0;

  // The quit is over (its agent has ended), or the loop has ended without
  // it: what the toolkit held for the quit may go (Windows: the session's end).
  virtual void quit_finished() = 0;
  // Runs the event loop until end_loop(); its exit code.
  virtual int run_loop() = 0;
  // Ends the loop, also when called before it runs.
  virtual void end_loop() = 0;
  // Ends every open dialog as unanswered; true once none is open, so no
  // nested loop is left and the event loop may end.
  virtual bool close_dialogs() = 0;
  // Runs `work` a little later, from the event loop (a dialog's nested loop
  // unwinds meanwhile).
  virtual void retry_later(std::function<void()> work) = 0;

  // After the loop: nothing more comes from the toolkit's own sources (timers,
  // dialogs, the system's exit requests).
  virtual void end_ui() = 0;
  // Once no task runs: the window and its web view go.
  virtual void release_window() = 0;
  // The toolkit's own end, after the host's runtime has gone.
  virtual void finish() = 0;
  // After an installed update, once everything has ended: the program again,
  // with the arguments it was started with.
  virtual void start_again() = 0;
};

// The toolkit of this system for a program started with `argc` and `argv`.
// Its dialogs show nothing new once `host` is quitting.
std::unique_ptr<DesktopToolkit> make_desktop_toolkit(int argc, char** argv, const Host& host);

}  // namespace duvovu
