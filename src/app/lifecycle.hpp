#pragma once
// How the desktop host ends: the quit procedure (at most once per process),
// the exit-request rule, and the shutdown task that ends the agent in order
// before the event loop stops. Also the tray's pause toggle. Nothing here
// knows the GUI toolkit: the shell hands in how to end its event loop.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <functional>

#include "agent/host.hpp"
#include "core/async_mutex.hpp"
#include "core/task_pool.hpp"

namespace duvovu {

// The code an exit request carries when the application restarts itself.
inline constexpr int kRestartExitCode = 2147483647;

// How long the agent gets to answer "shutdown", lock wait included.
inline constexpr std::chrono::seconds kShutdownLimit{20};

// Asks the agent to shut down within `limit`, then takes the pipe out of the
// host, ends the agent's process and releases the pipe.
asio::awaitable<void> shutdown_agent(Host host, std::chrono::steady_clock::duration limit);

// The host's last step with the agent, once the UI thread takes no more work:
// stops the task pool, destroys the tasks still suspended on it (they may hold
// the agent pipe) and ends an agent a quit cut short left behind, before a new
// launch may become the first instance.
void stop_tasks_and_end_agent(TaskPool& pool, Host& host);

// Flips the agent's sharing pause, unless an update check runs. Failures are
// silent: the page shows the outcome on its next poll.
asio::awaitable<void> pause_toggle(Host host);

class Lifecycle {
 public:
  // `end_event_loop` is called once, from a worker thread, when the agent has
  // been ended; it must make the event loop finish with exit code 0.
  Lifecycle(Host host, asio::any_io_executor executor, std::chrono::steady_clock::duration shutdown_limit,
            std::function<void()> end_event_loop);

  // Marks the agent start as under way until the guard is released (the
  // host's agent_start()). A quit arriving meanwhile lets the start end first
  // (it has its own limits) and then shuts the new agent down in order,
  // instead of leaving it behind; a status asked for meanwhile waits for it.
  AsyncMutex::Guard agent_start_under_way();

  // Starts the shutdown task unless a quit is already under way. Returns at once.
  void quit();

  // The run-event rule for an exit request with `exit_code`: true lets the
  // exit go ahead; false means it was prevented and a quit has started.
  bool allow_exit(int exit_code);

  bool quitting() const { return host_.quitting().load(); }

 private:
  Host host_;
  asio::any_io_executor executor_;
  std::chrono::steady_clock::duration shutdown_limit_;
  std::function<void()> end_event_loop_;
};

}  // namespace duvovu
