#include "shell/ui_queue.hpp"

#include <utility>

namespace duvovu::shell {

bool UiQueue::post(UiWork work) {
  std::lock_guard lock(mutex_);
  if (state_ == State::closed) return false;
  pending_.push_back(std::move(work));
  if (state_ == State::open) wake_();
  return true;
}

void UiQueue::open() {
  std::lock_guard lock(mutex_);
  state_ = State::open;
  for (std::size_t i = 0; i < pending_.size(); ++i) wake_();
}

void UiQueue::close() {
  std::deque<UiWork> dropped;
  {
    std::lock_guard lock(mutex_);
    state_ = State::closed;
    dropped.swap(pending_);
  }
  // Destroyed outside the lock: a dropped task may post again while unwinding.
}

void UiQueue::run_one() {
  UiWork work;
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::open || pending_.empty()) return;
    work = std::move(pending_.front());
    pending_.pop_front();
  }
  work();
}

}  // namespace duvovu::shell
