#include "app/lifecycle.hpp"

#include <asio/co_spawn.hpp>

#include "agent/agent_request.hpp"
#include "core/within.hpp"

namespace duvovu {

asio::awaitable<void> shutdown_agent(Host host, std::chrono::steady_clock::duration limit) {
  // The answer does not matter: a reply, an error or the end of the limit all
  // lead on. When the limit wins, the request is abandoned where it stands,
  // and a lock it held is released as it unwinds.
  try {
    auto request = agent_request(host, "shutdown", nullptr);
    co_await within(limit, request);
  } catch (...) {
  }

  auto connection = co_await host.agent_connection().lock();
  std::unique_ptr<AgentPipe> pipe = std::move(*connection);
  if (pipe) {
    try {
      co_await pipe->end_agent();
    } catch (...) {
    }
    pipe.reset();  // closes the streams and the containment
  }
}

void stop_tasks_and_end_agent(TaskPool& pool, Host& host) {
  pool.stop();
  pool.join();
  pool.destroy_suspended_tasks();
  auto pipe = std::move(host.agent_connection().once_tasks_stopped());
  pipe.reset();
}

asio::awaitable<void> pause_toggle(Host host) {
  if (host.update_check().load()) co_return;
  auto status = co_await agent_request(host, "status", nullptr);
  if (!status) co_return;
  bool pause = true;
  if (status->is_object()) {
    auto paused = status->find("paused");
    if (paused != status->end() && paused->is_boolean()) pause = !paused->get<bool>();
  }
  co_await agent_request(host, "pause", pause);
}

Lifecycle::Lifecycle(Host host, asio::any_io_executor executor, std::chrono::steady_clock::duration shutdown_limit,
                     std::function<void()> end_event_loop)
    : host_(std::move(host)),
      executor_(std::move(executor)),
      shutdown_limit_(shutdown_limit),
      end_event_loop_(std::move(end_event_loop)) {}

namespace {

asio::awaitable<void> quit_in_order(Host host, std::chrono::steady_clock::duration limit) {
  {
    auto start_ended = co_await host.agent_start().lock();
  }
  co_await shutdown_agent(std::move(host), limit);
}

}  // namespace

AsyncMutex::Guard Lifecycle::agent_start_under_way() { return host_.agent_start().try_lock(); }

void Lifecycle::quit() {
  if (host_.quitting().exchange(true)) return;  // a quit is already under way
  asio::co_spawn(executor_, quit_in_order(host_, shutdown_limit_),
                 [end = end_event_loop_](std::exception_ptr) { end(); });
}

bool Lifecycle::allow_exit(int exit_code) {
  if (host_.quitting().load()) return true;
  if (exit_code == kRestartExitCode) {
    quit();
    return true;
  }
  quit();
  return false;
}

}  // namespace duvovu
