/*
 * Checks that a time-limited await yields the result when work finishes in time and an empty
 * optional when it does not, both with and without a callback that ends the work. Each test drives
 * its coroutine on one thread through `run`, so the plain flags need no locking.
 */
#include "core/within.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

namespace duvovu {
namespace {

using namespace std::chrono_literals;

// Waits on `gate` (a timer set far ahead) and notes how it ended.
asio::awaitable<int> wait_on(NoThrowTimer& gate, bool& ran_to_its_end) {
  auto [error] = co_await gate.async_wait();
  // Reached after cancellation too, since the wait hands back its error as a value.
  ran_to_its_end = true;
  co_return error ? -1 : 1;
}

asio::awaitable<int> at_once(int value) { co_return value; }

template <class T>
T run(asio::io_context& context, asio::awaitable<T> task) {
  auto result = asio::co_spawn(context, std::move(task), asio::use_future);
  // A context that ran out of work stays stopped; without this, a second `run` on it would return
  // at once and `get` would block.
  context.restart();
  context.run();  // ends only once nothing, not even a timer, is left
  return result.get();
}

TEST(Within, WorkDoneInTimeGivesItsResultAndLeavesNoTimerBehind) {
  asio::io_context context;
  auto seven = at_once(7);
  EXPECT_EQ(run(context, within(1h, seven)), std::optional<int>(7));
  bool ended = false;
  auto end_work = [&] { ended = true; };
  auto eight = at_once(8);
  EXPECT_EQ(run(context, within(1h, eight, end_work)), std::optional<int>(8));
  EXPECT_FALSE(ended);
}

TEST(Within, WorkPastTheLimitIsCancelledAndHasUnwoundWhenItGivesNothing) {
  asio::io_context context;
  NoThrowTimer gate(context, 1h);
  bool ran_to_its_end = false;
  auto task = [&]() -> asio::awaitable<bool> {
    auto waiting = wait_on(gate, ran_to_its_end);
    auto outcome = co_await within(20ms, waiting);
    // Read here, before the context drains, so work still unwinding after `within` returned would
    // fail the test.
    co_return !outcome.has_value() && ran_to_its_end;
  };
  EXPECT_TRUE(run(context, task()));
}

TEST(Within, WorkThatMustNotBeAbandonedIsEndedPastTheLimitAndAwaitedToItsEnd) {
  asio::io_context context;
  NoThrowTimer gate(context, 1h);
  bool ran_to_its_end = false;
  int ended = 0;
  auto end_work = [&] {
    ++ended;
    // Ends the one-hour wait early, with an error.
    gate.cancel();
  };
  auto task = [&]() -> asio::awaitable<bool> {
    auto waiting = wait_on(gate, ran_to_its_end);
    auto outcome = co_await within(20ms, waiting, end_work);
    co_return !outcome.has_value() && ran_to_its_end;
  };
  EXPECT_TRUE(run(context, task()));
  EXPECT_EQ(ended, 1);
}

}  // namespace
}  // namespace duvovu
