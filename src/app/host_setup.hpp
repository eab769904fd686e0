#pragma once
// What both desktop hosts set up alike around their toolkit: the services the
// page's calls reach, and the startup task. The window, the tray and the event
// loop stay with each host.
#include <asio/any_io_executor.hpp>
#include <functional>
#include <memory>

#include "agent/host.hpp"
#include "app/request_notices.hpp"
#include "core/async_mutex.hpp"
#include "gateway/services.hpp"
#include "platform/startup_registration.hpp"
#include "update/update_check.hpp"

namespace duvovu {

// The host's side of every page call: `desktop`, the update check with
// `update_context`, the program's own file and its start at sign-in, which
// this object owns. `desktop`, `host` and `update_context` must outlive it.
struct HostServices {
  HostServices(gateway::DesktopShell& desktop, const Host& host, UpdateContext& update_context);

  std::unique_ptr<platform::StartupRegistration> registration;
  gateway::ShellServices for_page;
};

// What a host's UI thread does for the runtime request watch (request_watch.hpp).
struct RequestNoticeShell {
  // Whether the main window is shown, not minimised and focused.
  std::function<bool()> window_attended;
  // Shows one notice; a click on it shows the main window.
  std::function<void(const RequestNotice&)> notify;
};

// Starts the agent on `executor`, then checks for updates on the usual
// schedule and, every `request_poll`, for runtime requests to tell the person
// about. When the start fails, `show_main_window` runs on the UI thread.
// `start_under_way` is released once the start has ended, either way. The
// functions of `notices` run on the UI thread.
void begin_startup_task(const asio::any_io_executor& executor, const Host& host, UpdateContext& update_context,
                        std::function<void()> show_main_window, AsyncMutex::Guard start_under_way,
                        RequestNoticeShell notices, std::chrono::steady_clock::duration request_poll);

}  // namespace duvovu
