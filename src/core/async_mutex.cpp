#include "core/async_mutex.hpp"

#include <algorithm>

namespace duvovu {

void AsyncMutex::State::unlock() {
  std::shared_ptr<Waiter> next;
  {
    std::lock_guard lock(mutex);
    if (queue.empty()) {
      locked = false;
      return;
    }
    // The lock passes straight to the oldest waiter; it never becomes free in
    // between, so a newcomer cannot overtake the queue.
    next = std::move(queue.front());
    queue.pop_front();
  }
  next->complete({});
}

AsyncMutex::Guard AsyncMutex::try_lock() {
  std::lock_guard lock(state_->mutex);
  if (state_->locked) return Guard();
  state_->locked = true;
  return Guard(state_);
}

void AsyncMutex::cancel(const std::weak_ptr<State>& weak_state, const std::weak_ptr<Waiter>& weak_waiter) {
  auto state = weak_state.lock();
  auto waiter = weak_waiter.lock();
  if (!state || !waiter) return;
  {
    std::lock_guard lock(state->mutex);
    auto found = std::find(state->queue.begin(), state->queue.end(), waiter);
    // Already granted: the holder sees the cancellation at its next await and
    // its guard gives the lock back.
    if (found == state->queue.end()) return;
    state->queue.erase(found);
  }
  waiter->complete(asio::error::operation_aborted);
}

}  // namespace duvovu
