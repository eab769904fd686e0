#pragma once
// Handing work to the UI thread from the async runtime, and awaiting its
// result there without blocking a worker.
//
// Work posted before the event loop is ready waits for it; work posted after
// the shell has closed is dropped (an awaiting task is then destroyed, not
// resumed: the process is ending).
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <functional>
#include <memory>
#include <type_traits>

namespace duvovu::shell {

// False when the shell has closed and the work was dropped.
bool post_to_ui(std::function<void()> work);

// Called by the application on the UI thread: once the event loop is ready
// (runs what waited), and when it is about to end (drops from then on).
void open_ui_queue();
void close_ui_queue();

template <class F>
asio::awaitable<std::invoke_result_t<F&>> on_ui_thread(F work) {
  using T = std::invoke_result_t<F&>;
  return asio::async_initiate<decltype(asio::use_awaitable), void(T)>(
      [](auto handler, F work) {
        // std::function needs something copyable; both the handler and the
        // work may be move-only.
        auto shared_handler = std::make_shared<decltype(handler)>(std::move(handler));
        auto shared_work = std::make_shared<F>(std::move(work));
        post_to_ui([shared_handler, shared_work] {
          T result = (*shared_work)();
          auto executor = asio::get_associated_executor(*shared_handler);
          asio::post(executor, [shared_handler, result = std::move(result)]() mutable {
            std::move (*shared_handler)(std::move(result));
          });
        });
      },
      asio::use_awaitable, std::move(work));
}

}  // namespace duvovu::shell
