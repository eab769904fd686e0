#pragma once
// A mutual-exclusion lock for coroutines on the async runtime.
//
// Waiting never blocks a thread: the waiter is suspended and resumed through
// its own executor. Waiters are served strictly in arrival order, a holder may
// keep the lock across any number of awaits, and a waiter whose operation is
// cancelled (for example by a time limit) leaves the queue without the lock.
#include <asio/any_io_executor.hpp>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/error.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <deque>
#include <memory>
#include <mutex>

namespace duvovu {

class AsyncMutex {
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void complete(std::error_code ec) = 0;
  };
  struct State {
    std::mutex mutex;
    bool locked = false;
    std::deque<std::shared_ptr<Waiter>> queue;
    void unlock();
  };

 public:
  // Holds the lock until destroyed or released; moving passes it on.
  class Guard {
   public:
    Guard() = default;
    explicit Guard(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    ~Guard() { release(); }
    void release() {
      if (auto state = std::move(state_)) state->unlock();
    }
    bool owns() const { return state_ != nullptr; }

   private:
    std::shared_ptr<State> state_;
  };

  AsyncMutex() : state_(std::make_shared<State>()) {}
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Completes with the lock held. Throws asio's operation_aborted when the
  // wait is cancelled before the lock was granted.
  asio::awaitable<Guard> lock();

  // Takes the lock only if nobody holds it or waits for it.
  Guard try_lock();

  template <class Token>
  auto async_acquire(Token&& token) {
    return asio::async_initiate<Token, void(std::error_code)>(
        [state = state_](auto handler) { initiate(state, std::move(handler)); }, token);
  }

 private:
  template <class Handler>
  struct HandlerWaiter final : Waiter {
    Handler handler;
    asio::executor_work_guard<asio::associated_executor_t<Handler, asio::any_io_executor>> work;
    HandlerWaiter(Handler h, asio::any_io_executor fallback)
        : handler(std::move(h)), work(asio::get_associated_executor(handler, fallback)) {}
    void complete(std::error_code ec) override {
      auto executor = work.get_executor();
      asio::post(executor, [h = std::move(handler), ec]() mutable { std::move(h)(ec); });
      work.reset();
    }
  };

  template <class Handler>
  static void initiate(const std::shared_ptr<State>& state, Handler handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto fallback = asio::any_io_executor(asio::get_associated_executor(handler));
    auto waiter = std::make_shared<HandlerWaiter<Handler>>(std::move(handler), fallback);
    {
      std::lock_guard lock(state->mutex);
      if (!state->locked) {
        state->locked = true;
      } else {
        state->queue.push_back(waiter);
        if (slot.is_connected()) {
          slot.assign([weak_state = std::weak_ptr<State>(state),
                       weak_waiter = std::weak_ptr<Waiter>(waiter)](asio::cancellation_type) {
            cancel(weak_state, weak_waiter);
          });
        }
        return;
      }
    }
    waiter->complete({});
  }

  static void cancel(const std::weak_ptr<State>& weak_state, const std::weak_ptr<Waiter>& weak_waiter);

  std::shared_ptr<State> state_;
};

inline asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  auto state = state_;
  co_await async_acquire(asio::use_awaitable);
  co_return Guard(std::move(state));
}

}  // namespace duvovu
