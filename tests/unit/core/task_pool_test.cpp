#include "core/task_pool.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <future>

namespace duvovu {
namespace {

// Sets its flag when the frame that holds it is destroyed.
struct Released {
  bool* released;
  ~Released() { *released = true; }
};

asio::awaitable<void> wait_long(bool* released, std::promise<void>* suspended) {
  Released guard{released};
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
  suspended->set_value();
  co_await timer.async_wait(asio::use_awaitable);
}

TEST(TaskPool, SuspendedTasksEndWhenAskedNotWithThePool) {
  bool released = false;
  std::promise<void> suspended;
  TaskPool pool;
  asio::co_spawn(pool, wait_long(&released, &suspended), asio::detached);
  suspended.get_future().wait();
  pool.stop();
  pool.join();
  EXPECT_FALSE(released);
  pool.destroy_suspended_tasks();
  EXPECT_TRUE(released);
}

}  // namespace
}  // namespace duvovu
