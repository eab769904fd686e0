#pragma once
// The desktop host: single instance with hand-over, the window with the page,
// the tray, the startup task, and the ordered quit. Returns the process exit
// status when the event loop has ended.
#include <chrono>

namespace duvovu {

struct DesktopHostLimits {
  // How long the agent gets to answer "shutdown" when the host quits.
  std::chrono::steady_clock::duration shutdown;
  // How often the host looks for runtime requests while the window is out of sight.
  std::chrono::steady_clock::duration request_poll;
};

int run_desktop_host(int argc, char** argv, DesktopHostLimits limits);

}  // namespace duvovu
