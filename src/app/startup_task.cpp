#include "app/startup_task.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace duvovu {

asio::awaitable<void> startup_task(Host host, AgentStartConfig config, UpdateSchedule schedule, StartupHooks hooks,
                                   AsyncMutex::Guard start_under_way) {
  auto started = co_await agent_start(host, std::move(config));
  if (!started) {
    {
      auto failure = co_await host.agent_failure().lock();
      *failure = started.error();
    }
    // A status waiting for the start finds the failure, not "starting".
    start_under_way.release();
    if (hooks.show_main_window) hooks.show_main_window();
    co_return;  // nothing retries, and no update check runs in this process
  }
  start_under_way.release();
  if (hooks.agent_started) hooks.agent_started();
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(schedule.first_check);
  co_await timer.async_wait(asio::use_awaitable);
  for (;;) {
    if (hooks.check_for_update) co_await hooks.check_for_update();
    timer.expires_after(schedule.interval);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

}  // namespace duvovu
