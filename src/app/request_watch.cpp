#include "app/request_watch.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace duvovu {
namespace {

// The agent's status, unless the host is quitting or checking for updates
// once the connection lock is held: from then on nothing else reaches the
// agent before the quit's "shutdown" or between the update check's requests.
asio::awaitable<std::optional<Json>> status_unless_busy(Host host) {
  auto connection = co_await host.agent_connection().lock();
  if (!*connection || host.quitting().load() || host.update_check().load()) co_return std::nullopt;
  auto status = co_await exchange(**connection, "status", nullptr);
  if (!status) co_return std::nullopt;
  co_return std::move(*status);
}

}  // namespace

asio::awaitable<void> watch_runtime_requests(Host host, std::chrono::steady_clock::duration interval,
                                             RequestWatchHooks hooks) {
  RequestNotices notices;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    timer.expires_after(interval);
    co_await timer.async_wait(asio::use_awaitable);
    if (host.quitting().load()) co_return;
    {
      auto failure = co_await host.agent_failure().lock();
      if (*failure) co_return;  // nothing ever clears it
    }
    if (host.update_check().load()) continue;
    const bool attended = co_await hooks.window_attended();
    if (attended) continue;
    auto status = co_await status_unless_busy(host);
    if (!status || host.quitting().load()) continue;
    for (auto& notice : notices.take_new(*status)) hooks.notify(std::move(notice));
  }
}

}  // namespace duvovu
