#pragma once
// Requests from the system to end the desktop host, delivered on the UI
// thread as exit requests (which run the quit procedure).
//
// Linux: SIGTERM, SIGINT and SIGHUP, taken through GLib's self-pipe signal
// source so no work happens inside a signal handler; and the end of the
// desktop session, through the session manager's client interface
// (org.gnome.SessionManager, also spoken by other desktops' session managers).
#include <functional>
#include <memory>

namespace duvovu {

class ExitRequestWatch {
 public:
  virtual ~ExitRequestWatch() = default;
  // Called on the UI thread right before the event loop ends, so a session
  // manager waiting for us learns that we are done.
  virtual void finished() = 0;
};

std::unique_ptr<ExitRequestWatch> watch_exit_requests(std::function<void()> on_exit_request);

}  // namespace duvovu
