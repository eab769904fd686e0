// Blocking work on threads of its own: results come back to the awaiting
// coroutine, and work still under way when its pool is destroyed at exit
// never reaches the pool afterwards.
#include "update/blocking.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <future>
#include <optional>
#include <vector>

namespace duvovu {
namespace {

using namespace std::chrono_literals;

TEST(BlockingWork, ResultsComeBackToTheirCoroutines) {
  asio::thread_pool pool(2);
  std::vector<std::future<int>> results;
  for (int i = 0; i < 4; ++i) {
    results.push_back(asio::co_spawn(
        pool,
        [i]() -> asio::awaitable<int> {
          auto work = [i] { return i * 10; };
          co_return co_await run_blocking(work);
        },
        asio::use_future));
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(results[i].get(), i * 10);
}

// The work refers to the awaiting coroutine's locals, as the update work does.
TEST(BlockingWork, APoolDestroyedMeanwhileWaitsForTheWorkThenDropsTheCoroutine) {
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
        co_await run_blocking(work);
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
