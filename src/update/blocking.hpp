#pragma once
// Runs blocking work (transfers, hashing, file writes, process waits) on a
// thread of its own and resumes the awaiting coroutine on its executor, so
// the async runtime's threads never wait for it.
//
// Pass a named callable: g++ 12 mishandles a lambda temporary (its captures
// are destroyed twice) when it is created inside the co_await expression.
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <thread>
#include <type_traits>
#include <utility>

namespace duvovu {

template <class Work>
  requires(!std::is_void_v<std::invoke_result_t<Work&>>)
asio::awaitable<std::invoke_result_t<Work&>> run_blocking(Work work) {
  using R = std::invoke_result_t<Work&>;
  return asio::async_initiate<const asio::use_awaitable_t<>, void(R)>(
      [](auto handler, Work work) {
        auto guard = asio::make_work_guard(asio::get_associated_executor(handler));
        std::thread([handler = std::move(handler), work = std::move(work), guard = std::move(guard)]() mutable {
          R result = work();
          auto executor = guard.get_executor();
          asio::post(executor, [handler = std::move(handler), result = std::move(result)]() mutable {
            std::move(handler)(std::move(result));
          });
        }).detach();
      },
      asio::use_awaitable, std::move(work));
}

}  // namespace duvovu
