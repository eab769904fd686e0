#pragma once
// The desktop host's start and quit, once for both systems: claim the
// instance, build the runtime, start the toolkit, the setup step (the agent's
// start, the window, the UI queue, the tray, the first show), the event loop,
// the tear-down in order, and the start again after an installed update.
// Returns the process exit status when all of it has ended.
#include <string_view>

#include "agent/host.hpp"
#include "app/desktop_toolkit.hpp"
#include "app/host_runtime.hpp"

namespace duvovu {

int run_desktop_host(DesktopToolkit& toolkit, Host host, HostSettings settings);

// True when any argument after the program is exactly "--background".
bool has_background_argument(int argc, char** argv);

// Writes "Cannot start Corvanta Duvovu: <description>" to the standard error
// stream; returns the process's failure status.
int report_start_failure(std::string_view description);

}  // namespace duvovu
