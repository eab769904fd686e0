#pragma once
// What both desktop hosts set up alike around their toolkit: the services the
// page's calls reach, and the startup task. The window, the tray and the event
// loop stay with each host.
#include <asio/any_io_executor.hpp>
#include <functional>
#include <memory>

#include "agent/host.hpp"
#include "core/async_mutex.hpp"
#include "gateway/services.hpp"
#include "platform/startup_registration.hpp"
#include "update/update_check.hpp"

namespace duvovu {

// The host's side of every page call: `desktop`, the update check with
// `update_context`, the program's own file and its start at sign-in, which
// this object owns. `desktop`, `host` and `update_context` must outlive it.
struct HostServices {
  HostServices(DesktopShell& desktop, const Host& host, UpdateContext& update_context);

  std::unique_ptr<platform::StartupRegistration> registration;
  ShellServices for_page;
};

// Starts the agent on `executor`, then checks for updates on the usual
// schedule. When the start fails, `show_main_window` runs on the UI thread.
// `start_under_way` is released once the start has ended, either way.
void begin_startup_task(const asio::any_io_executor& executor, const Host& host, UpdateContext& update_context,
                        std::function<void()> show_main_window, AsyncMutex::Guard start_under_way);

}  // namespace duvovu
