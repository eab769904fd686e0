// Process entry: browser host mode when a browser starts us as the native host
// of an extension, the desktop host otherwise.
#include <string_view>

#include "app/browser_host_relay.hpp"
#include "app/desktop_host.hpp"
#include "app/lifecycle.hpp"

namespace {

// The test build shortens the agent's shutdown limit at compile time; the
// product always uses the real one.
#ifdef DUVOVU_TEST_SHUTDOWN_LIMIT_MS
constexpr auto kShutdownLimit = std::chrono::milliseconds(DUVOVU_TEST_SHUTDOWN_LIMIT_MS);
#else
constexpr auto kShutdownLimit = duvovu::kShutdownLimit;
#endif

}  // namespace

int main(int argc, char** argv) {
  // Decided before anything else is set up: this mode never touches the
  // desktop host's state, window, tray or single-instance lock.
  if (argc > 1 && duvovu::selects_browser_host(argv[1])) return duvovu::run_browser_host_relay(argv[1]);
  return duvovu::run_desktop_host(argc, argv, {kShutdownLimit});
}
