// Process entry: browser host mode when a browser starts us as the native host
// of an extension, the desktop host otherwise.
#include <string>
#include <vector>

#include "agent/agent_start.hpp"
#include "app/browser_host_relay.hpp"
#include "app/command_line.hpp"
#include "app/desktop_host.hpp"
#include "app/desktop_toolkit.hpp"
#include "app/lifecycle.hpp"
#include "app/request_watch.hpp"
#include "core/app_identity.hpp"
#include "core/startup_trace.hpp"
#include "platform/single_instance.hpp"

namespace {

// The test build shortens the agent's shutdown limit at compile time; the
// product always uses the real one.
#ifdef DUVOVU_TEST_SHUTDOWN_LIMIT_MS
constexpr auto kShutdownLimit = std::chrono::milliseconds(DUVOVU_TEST_SHUTDOWN_LIMIT_MS);
#else
constexpr auto kShutdownLimit = duvovu::kShutdownLimit;
#endif
// And, for the notification tests, how often the host looks for runtime requests.
#ifdef DUVOVU_TEST_REQUEST_POLL_MS
constexpr auto kRequestPoll = std::chrono::milliseconds(DUVOVU_TEST_REQUEST_POLL_MS);
#else
constexpr auto kRequestPoll = duvovu::kRequestPollInterval;
#endif

// "--quit": the running host runs its quit procedure, and this launch ends
// once it has ended: 0 when its window was hidden, 3 when it was shown (a
// setup program then starts the new host shown, not in the background); 2
// when none was running, 1 when that cannot be brought about. Setup programs
// and uninstallers use it.
int quit_running_host() {
  using duvovu::platform::QuitOutcome;
  switch (duvovu::platform::quit_running_instance(duvovu::kIdentifier, std::chrono::seconds(60))) {
    case QuitOutcome::ended_hidden:
      return 0;
    case QuitOutcome::ended_shown:
      return 3;
    case QuitOutcome::none_running:
      return 2;
    case QuitOutcome::failed:
      break;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  auto arguments = duvovu::command_line_arguments(argc, argv);
  // Decided before anything else is set up: this mode never touches the
  // desktop host's state, window, tray or single-instance lock.
  if (arguments.size() > 1 && duvovu::selects_browser_host(arguments[1])) {
    return duvovu::run_browser_host_relay(arguments[1]);
  }
  if (const auto request = duvovu::information_request(arguments); request != duvovu::InformationRequest::none) {
    const std::string text = request == duvovu::InformationRequest::help ? duvovu::help_text() : duvovu::version_text();
    return duvovu::write_standard_stream(duvovu::StandardStream::output, text) ? 0 : 1;
  }
  if (arguments.size() == 2 && arguments[1] == "--quit") return quit_running_host();
  std::vector<char*> utf8_argv;
  for (auto& argument : arguments) utf8_argv.push_back(argument.data());
  utf8_argv.push_back(nullptr);
  duvovu::trace_point("process start");
  const int argc_utf8 = static_cast<int>(arguments.size());
  duvovu::Host host;
  auto toolkit = duvovu::make_desktop_toolkit(argc_utf8, utf8_argv.data(), host);
  return duvovu::run_desktop_host(*toolkit, host,
                                  {std::string(duvovu::kIdentifier), kShutdownLimit, kRequestPoll,
                                   duvovu::has_background_argument(argc_utf8, utf8_argv.data()),
                                   duvovu::installed_agent_config()});
}
