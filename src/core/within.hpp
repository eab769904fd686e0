#pragma once
// Awaiting with a time limit, and the completion token that hands an
// operation's error back as a value instead of throwing it.
//
// GCC 12 and coroutines. GCC 12 destroys some temporaries of a co_await's
// full expression twice, or crashes, so in coroutine code:
// - never pass a temporary, a capturing lambda that moves a coroutine
//   parameter, or a conditional expression inside a `co_await` expression;
// - never `switch` on `co_await ...`;
// - name the value first (or build it in a plain function outside the
//   coroutine), then await it.
// within() keeps to these rules inside, and takes the work it awaits (and
// what ends it) by reference, so that no argument of it is a temporary
// inside the caller's co_await: name the work, then hand it over:
//   auto request = agent_request(host, "shutdown", nullptr);
//   auto answer = co_await within(limit, request);
#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <optional>
#include <utility>
#include <variant>

namespace duvovu {

// Completes an awaited operation with a tuple whose first element is its
// error code, instead of throwing that error.
inline constexpr auto kNoThrow = asio::experimental::as_tuple(asio::use_awaitable);
// A timer whose waits complete that way: `auto [error] = co_await timer.async_wait();`
using NoThrowTimer = decltype(kNoThrow)::as_default_on_t<asio::steady_timer>;

namespace time_limit {

// The two branches of within(limit, work, end_work). Either may start first,
// so `finished` tells the watch that work ended before its wait began.
template <class T>
asio::awaitable<T> then_stop(asio::awaitable<T> work, NoThrowTimer& timer, bool& finished) {
  T result = co_await std::move(work);
  finished = true;
  timer.cancel();
  co_return result;
}

template <class End>
asio::awaitable<bool> end_when_due(NoThrowTimer& timer, const bool& finished, End& end_work) {
  if (finished) co_return false;
  auto [error] = co_await timer.async_wait();
  if (error || finished) co_return false;
  end_work();
  co_return true;
}

}  // namespace time_limit

// Awaits `work` (which it uses up) for at most `limit`. Done in time, it gives work's result;
// past the limit, work is cancelled where it stands (it has unwound when this
// completes) and it gives nothing. Both run on the calling coroutine's
// executor, which must be one thread: the branch that ends first signals
// cancellation straight into the other, and Asio's cancellation slots are not
// thread-safe (task_pool.hpp).
template <class T>
asio::awaitable<std::optional<T>> within(std::chrono::steady_clock::duration limit, asio::awaitable<T>& work) {
  using namespace asio::experimental::awaitable_operators;
  NoThrowTimer timer(co_await asio::this_coro::executor, limit);
  auto expiry = timer.async_wait();
  auto race = std::move(work) || std::move(expiry);
  auto outcome = co_await std::move(race);
  if (outcome.index() != 0) co_return std::nullopt;
  co_return std::optional<T>(std::move(std::get<0>(outcome)));
}

// For work that must not be abandoned midway (a program that still holds
// files, say): past `limit`, end_work() is called, which must make work end;
// work is awaited to its end either way, and past the limit this gives nothing.
template <class T, class End>
asio::awaitable<std::optional<T>> within(std::chrono::steady_clock::duration limit, asio::awaitable<T>& work,
                                         End& end_work) {
  using namespace asio::experimental::awaitable_operators;
  NoThrowTimer timer(co_await asio::this_coro::executor, limit);
  bool finished = false;
  auto done = time_limit::then_stop(std::move(work), timer, finished);
  auto watched = time_limit::end_when_due(timer, finished, end_work);
  auto both = std::move(done) && std::move(watched);
  auto [result, over] = co_await std::move(both);
  if (over) co_return std::nullopt;
  co_return std::optional<T>(std::move(result));
}

}  // namespace duvovu
