#include "core/async_mutex.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <asio/io_context.hpp>
#include <vector>

namespace duvovu {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

asio::awaitable<void> pause_for(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

TEST(AsyncMutex, ServesWaitersInArrivalOrderWhileHeldAcrossAwaits) {
  // One thread: the tasks start, and queue, in the order they were spawned.
  asio::io_context context;
  AsyncMutex mutex;
  std::vector<int> order;

  auto holder = mutex.try_lock();
  ASSERT_TRUE(holder.owns());
  for (int i = 0; i < 8; ++i) {
    asio::co_spawn(
        context,
        [&, i]() -> asio::awaitable<void> {
          auto guard = co_await mutex.lock();
          co_await pause_for(1ms);  // held across an await
          order.push_back(i);
        },
        asio::detached);
  }
  asio::post(context, [&] { holder.release(); });
  context.run();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_TRUE(mutex.try_lock().owns());
}

TEST(AsyncMutex, CancelledWaiterLeavesTheQueueWithoutTheLock) {
  asio::thread_pool pool{2};
  AsyncMutex mutex;
  auto holder = mutex.try_lock();

  auto timed_out = asio::co_spawn(
      pool,
      [&]() -> asio::awaitable<bool> {
        auto outcome = co_await ([&]() -> asio::awaitable<void> { auto guard = co_await mutex.lock(); }() ||
                                 pause_for(20ms));
        co_return outcome.index() == 1;
      },
      asio::use_future);
  EXPECT_TRUE(timed_out.get());

  // The abandoned waiter must not have swallowed the lock on its way out.
  holder.release();
  EXPECT_TRUE(mutex.try_lock().owns());
}

}  // namespace
}  // namespace duvovu
