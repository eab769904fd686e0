// Work run elsewhere (threads of its own, another pool) comes back to the
// awaiting coroutine; work still under way when the caller's pool is
// destroyed at exit never reaches the pool afterwards, and work dropped
// unrun does not hold that pool's end up.
#include "core/async_run.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace duvovu {
namespace {

using namespace std::chrono_literals;

TEST(AsyncRun, ResultsComeBackToTheirCoroutinesOnTheirOwnThread) {
  asio::thread_pool pool(1), other(1);
  auto pool_thread = asio::post(pool, asio::use_future([] { return std::this_thread::get_id(); })).get();
  std::vector<std::future<int>> results;
  for (int i = 0; i < 4; ++i) {
    results.push_back(asio::co_spawn(
        pool,
        [i, &other, pool_thread]() -> asio::awaitable<int> {
          auto work = [i] { return i * 10; };
          int result = 0;
          if (i % 2 == 0)
            result = co_await async_run(blocking_thread, work, asio::use_awaitable);
          else
            result = co_await async_run(other, work, asio::use_awaitable);
          EXPECT_EQ(std::this_thread::get_id(), pool_thread);
          co_return result;
        },
        asio::use_future));
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(results[i].get(), i * 10);

  std::atomic<bool> ran = false;
  auto no_result = [&ran] { ran = true; };
  auto done = asio::co_spawn(
      pool, [&]() -> asio::awaitable<void> { co_await async_run(other.get_executor(), no_result, asio::use_awaitable); },
      asio::use_future);
  done.get();
  EXPECT_TRUE(ran);
}

// Where a closed UI queue leaves it: the work is destroyed unrun.
struct DroppingExecutor : StatelessExecutor<DroppingExecutor> {
  std::promise<void>* dropped;
  template <class F>
  void execute(F f) const {
    { F gone = std::move(f); }
    dropped->set_value();
  }
};

TEST(AsyncRun, WorkDroppedUnrunLeavesTheCoroutineToItsPoolsEnd) {
  std::atomic<bool> resumed = false, frame_gone = false;
  struct FrameWatch {
    std::atomic<bool>& gone;
    ~FrameWatch() { gone = true; }
  };
  std::promise<void> dropped;
  auto pool = std::make_unique<asio::thread_pool>(1);
  auto work = [] { return 1; };
  asio::co_spawn(
      *pool,
      [&]() -> asio::awaitable<void> {
        FrameWatch watch{frame_gone};
        DroppingExecutor nowhere{{}, &dropped};
        co_await async_run(nowhere, work, asio::use_awaitable);
        resumed = true;
      },
      asio::detached);
  dropped.get_future().wait();
  pool->stop();
  pool.reset();  // would wait forever if the dropped work still counted as running
  EXPECT_FALSE(resumed);
  EXPECT_TRUE(frame_gone);
}

// The work refers to the awaiting coroutine's locals, as the update work does.
TEST(AsyncRun, APoolDestroyedMeanwhileWaitsForTheWorkThenDropsTheCoroutine) {
  std::promise<void> begun, go;
  auto go_signal = go.get_future().share();
  std::atomic<bool> resumed = false, frame_gone = false;
  struct FrameWatch {
    std::atomic<bool>& gone;
    ~FrameWatch() { gone = true; }
  };

  auto pool = std::make_unique<asio::thread_pool>(1);
  asio::co_spawn(
      *pool,
      [&]() -> asio::awaitable<void> {
        FrameWatch watch{frame_gone};
        std::vector<int> input(1000, 7);
        auto work = [&] {
          begun.set_value();
          go_signal.wait();
          int sum = 0;
          for (int value : input) sum += value;  // the frame must still be there
          return sum;
        };
        co_await async_run(blocking_thread, work, asio::use_awaitable);
        resumed = true;
      },
      asio::detached);
  begun.get_future().wait();

  auto destroyed = std::async(std::launch::async, [&pool] { pool.reset(); });
  // Destroying the pool waits for the work under way; only a pool that did
  // not would be gone by now.
  EXPECT_EQ(destroyed.wait_for(200ms), std::future_status::timeout);
  go.set_value();
  destroyed.get();

  EXPECT_FALSE(resumed);
  EXPECT_TRUE(frame_gone);
}

}  // namespace
}  // namespace duvovu
