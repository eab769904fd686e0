#pragma once
// A value that coroutines reach only while they hold its lock. The lock is the
// FIFO AsyncMutex, so a holder may keep it across awaits, and waiters get it
// in the order they asked.
#include <asio/awaitable.hpp>
#include <utility>

#include "core/async_mutex.hpp"

namespace duvovu {

template <class T>
class Locked {
 public:
  // Reaches the value while the lock is held; releasing or destroying it
  // gives the lock back. The Locked must outlive its guards.
  class Guard {
   public:
    Guard() = default;
    bool owns() const { return value_ != nullptr; }
    explicit operator bool() const { return owns(); }
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    void release() {
      value_ = nullptr;
      lock_.release();
    }

   private:
    friend class Locked;
    Guard(AsyncMutex::Guard lock, T& value) : lock_(std::move(lock)), value_(&value) {}

    AsyncMutex::Guard lock_;
    T* value_ = nullptr;
  };

  template <class... Args>
  explicit Locked(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  // Completes with the lock held. Throws asio's operation_aborted when the
  // wait is cancelled before the lock was granted.
  asio::awaitable<Guard> lock() {
    auto held = co_await mutex_.lock();
    co_return Guard(std::move(held), value_);
  }

  // Takes the lock only if nobody holds it or waits for it; otherwise the
  // guard owns nothing.
  Guard try_lock() {
    auto held = mutex_.try_lock();
    if (!held.owns()) return Guard();
    return Guard(std::move(held), value_);
  }

  // For the very end of the process, once the task threads have stopped: a
  // task suspended while holding the lock will never resume, so the value is
  // reached without it.
  T& once_tasks_stopped() { return value_; }

 private:
  AsyncMutex mutex_;
  T value_;
};

}  // namespace duvovu
