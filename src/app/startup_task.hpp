#pragma once
// The startup task: start the agent; on failure record the text and show the
// window; on success say so, and check for updates after a short delay and
// then periodically.
#include <chrono>
#include <functional>

#include "agent/agent_start.hpp"

namespace duvovu {

struct UpdateSchedule {
  std::chrono::steady_clock::duration first_check = std::chrono::seconds(30);
  std::chrono::steady_clock::duration interval = std::chrono::seconds(21600);
};

struct StartupHooks {
  std::function<void()> show_main_window;
  std::function<asio::awaitable<void>()> check_for_update;
  // Called once the agent has started.
  std::function<void()> agent_started;
};

// `start_under_way` is released as soon as the agent start has ended, either
// way; after a failure once its text is stored, so a status that waited for
// the start reports the failure.
asio::awaitable<void> startup_task(Host host, AgentStartConfig config, UpdateSchedule schedule, StartupHooks hooks,
                                   AsyncMutex::Guard start_under_way = {});

}  // namespace duvovu
