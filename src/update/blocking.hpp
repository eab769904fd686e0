#pragma once
// Runs blocking work (transfers, hashing, file writes, process waits) on a
// thread of its own and resumes the awaiting coroutine on its executor, so
// the async runtime's threads never wait for it.
//
// The work may refer to the awaiting coroutine's locals, and its thread hands
// the result back through the executor's context. So a context that shuts
// down (the host's pool at exit) first waits for work already under way to
// end (each kind has its own limit: a transfer 30 s), then drops the
// hand-backs while everything they refer to still exists. A thread never
// touches a context that is gone.
//
// Pass a named callable: g++ 12 mishandles a lambda temporary (its captures
// are destroyed twice) when it is created inside the co_await expression.
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution_context.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/query.hpp>
#include <asio/use_awaitable.hpp>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace duvovu {
namespace detail {

// The blocking work started from one execution context, and the hand-backs
// still waiting for it.
class BlockingWork final : public asio::execution_context::service {
 public:
  struct HandBack {
    virtual ~HandBack() = default;
  };
  struct Registry {
    std::mutex mutex;
    std::condition_variable ended;
    bool open = true;
    std::size_t running = 0;
    std::list<std::unique_ptr<HandBack>> waiting;
  };

  static inline asio::execution_context::id id;

  explicit BlockingWork(asio::execution_context& context) : service(context) {}
  const std::shared_ptr<Registry>& registry() const { return registry_; }

 private:
  void shutdown() override {
    std::list<std::unique_ptr<HandBack>> dropped;
    {
      std::unique_lock lock(registry_->mutex);
      registry_->open = false;
      registry_->ended.wait(lock, [this] { return registry_->running == 0; });
      dropped.swap(registry_->waiting);
    }
    // `dropped` goes here: the awaiting coroutines are destroyed the way the
    // context destroys any operation it never completed.
  }

  std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
};

template <class Handler, class Guard>
struct HandBackTo final : BlockingWork::HandBack {
  HandBackTo(Handler h, Guard g) : handler(std::move(h)), guard(std::move(g)) {}
  Handler handler;
  Guard guard;  // keeps the context's work count up while the thread runs
};

}  // namespace detail

template <class Work>
  requires(!std::is_void_v<std::invoke_result_t<Work&>>)
asio::awaitable<std::invoke_result_t<Work&>> run_blocking(Work work) {
  using R = std::invoke_result_t<Work&>;
  return asio::async_initiate<const asio::use_awaitable_t<>, void(R)>(
      [](auto handler, Work work) {
        auto executor = asio::get_associated_executor(handler);
        auto& context = asio::query(executor, asio::execution::context);
        auto registry = asio::use_service<detail::BlockingWork>(context).registry();
        auto guard = asio::make_work_guard(executor);
        using HandBack = detail::HandBackTo<decltype(handler), decltype(guard)>;

        typename std::list<std::unique_ptr<detail::BlockingWork::HandBack>>::iterator slot;
        {
          std::lock_guard lock(registry->mutex);
          if (!registry->open) return;  // the context is shutting down: nothing is started
          ++registry->running;
          registry->waiting.push_back(std::make_unique<HandBack>(std::move(handler), std::move(guard)));
          slot = std::prev(registry->waiting.end());
        }
        std::thread([registry, slot, work = std::move(work)]() mutable {
          {
            auto job = std::move(work);
            R result = job();
            std::unique_ptr<detail::BlockingWork::HandBack> taken;
            std::lock_guard lock(registry->mutex);
            if (registry->open) {
              taken = std::move(*slot);
              registry->waiting.erase(slot);
              auto& hand_back = static_cast<HandBack&>(*taken);
              asio::post(hand_back.guard.get_executor(),
                         [handler = std::move(hand_back.handler), result = std::move(result)]() mutable {
                           std::move(handler)(std::move(result));
                         });
            }
            taken.reset();
          }
          // The work, its result and the hand-back are gone before a shutdown
          // waiting for this thread may go on.
          std::lock_guard lock(registry->mutex);
          --registry->running;
          registry->ended.notify_all();
        }).detach();
      },
      asio::use_awaitable, std::move(work));
}

}  // namespace duvovu
