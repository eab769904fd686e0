#include "app/desktop_host.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "app/command_line.hpp"
#include "core/app_identity.hpp"
#include "core/startup_trace.hpp"
#include "platform/single_instance.hpp"
#include "shell/ui_thread.hpp"

namespace duvovu {
namespace {

// The running host that hand-overs reach, while there is one.
std::atomic<HostRuntime*> active_runtime = nullptr;

struct ActiveRuntime {
  explicit ActiveRuntime(HostRuntime& runtime) { active_runtime = &runtime; }
  ~ActiveRuntime() { active_runtime = nullptr; }
  ActiveRuntime(const ActiveRuntime&) = delete;
  ActiveRuntime& operator=(const ActiveRuntime&) = delete;
};

void show_window_on_ui_thread() {
  shell::post_to_ui([] {
    if (HostRuntime* runtime = active_runtime.load()) runtime->toolkit().show_window();
  });
}

// "--quit" from another launch (a setup program, the uninstaller), answered
// on the thread that serves hand-overs: the UI thread reads whether the
// window is shown and starts the quit in one step, so the answer is the
// window's state at the moment the quit began.
platform::WindowState quit_on_request() {
  using platform::WindowState;
  auto answer = std::make_shared<std::promise<bool>>();
  auto shown = answer->get_future();
  const bool taken = shell::post_to_ui([answer] {
    HostRuntime* runtime = active_runtime.load();
    const bool window_shown = runtime != nullptr && runtime->toolkit().window_shown();
    if (runtime != nullptr) runtime->quit();
    answer->set_value(window_shown);
  });
  // Not taken: the host is ending already, and its window with it.
  if (!taken || shown.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return WindowState::hidden;
  try {
    return shown.get() ? WindowState::shown : WindowState::hidden;
  } catch (const std::future_error&) {  // dropped as the UI thread closed
    return WindowState::hidden;
  }
}

}  // namespace

int run_desktop_host(DesktopToolkit& toolkit, Host host, HostSettings settings) {
  auto instance = platform::claim_instance(settings.identifier, show_window_on_ui_thread, quit_on_request);
  if (instance.outcome == platform::InstanceOutcome::handed_over) return 0;
  // Its storage is ours too, and it cannot be reached from here.
  if (instance.outcome == platform::InstanceOutcome::running_elevated) return toolkit.refuse_beside_elevated_host();
  if (instance.outcome != platform::InstanceOutcome::first) return report_start_failure(instance.reason);

  Result<int> ended = 0;
  bool restart = false;
  {
    HostRuntime runtime(toolkit, std::move(host), std::move(settings), std::move(instance.lock));
    ActiveRuntime reached(runtime);
    if (auto started = toolkit.start(runtime.events()); !started) {
      ended = fail(started.error());
    } else {
      trace_point("toolkit ready");
      ended = runtime.run();
      runtime.tear_down();
      restart = runtime.restart_requested();
    }
    // `runtime` goes now: suspended tasks first, then the host; a pipe still
    // held releases the agent.
  }
  toolkit.finish();

  if (!ended) return report_start_failure(ended.error());
  // The update's installer ran regardless of whether this start succeeds.
  if (restart) toolkit.start_again();
  return *ended;
}

bool has_background_argument(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--background") return true;
  }
  return false;
}

int report_start_failure(std::string_view description) {
  write_standard_stream(StandardStream::error,
                        "Cannot start " + std::string(kProductName) + ": " + std::string(description) + "\n");
  return 1;
}

}  // namespace duvovu
