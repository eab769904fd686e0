#include "agent/exchange_watchdog.hpp"

#include <asio/post.hpp>

namespace duvovu {

ExchangeWatchdog::ExchangeWatchdog(asio::any_io_executor executor, Clock::duration limit)
    : executor_(std::move(executor)), limit_(limit), shared_(std::make_shared<Shared>()) {}

ExchangeWatchdog::~ExchangeWatchdog() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->wake.notify_one();
  thread_.join();
}

void ExchangeWatchdog::begin() {
  shared_->expired = false;
  note((Clock::now() + limit_).time_since_epoch().count());
  if (!thread_.joinable()) thread_ = std::thread(watch, std::weak_ptr(shared_), std::ref(*shared_), executor_);
}

void ExchangeWatchdog::end() { note(kNoExchange); }

// A thread that waits for a change of deadline is woken; one that waits for
// a time wakes by itself before any later deadline is due.
void ExchangeWatchdog::note(Clock::rep deadline) {
  shared_->deadline.store(deadline);
  if (shared_->waiting_for_change.load()) {
    std::lock_guard lock(shared_->mutex);
    shared_->wake.notify_one();
  }
}

void ExchangeWatchdog::watch(std::weak_ptr<Shared> weak, Shared& shared, asio::any_io_executor executor) {
  std::unique_lock lock(shared.mutex);
  auto wait_for_change = [&](Clock::rep seen) {
    shared.waiting_for_change.store(true);
    shared.wake.wait(lock, [&] { return shared.stopping || shared.deadline.load() != seen; });
    shared.waiting_for_change.store(false);
  };
  while (!shared.stopping) {
    const Clock::rep deadline = shared.deadline.load();
    if (deadline == kNoExchange) {
      wait_for_change(deadline);
      continue;
    }
    const Clock::time_point due{Clock::duration(deadline)};
    if (Clock::now() < due) {
      shared.wake.wait_until(lock, due);
      continue;
    }
    // On the executor the exchange under way may have ended, or be a later
    // one, by the time this runs: only one past its deadline is ended.
    asio::post(executor, [weak] {
      auto state = weak.lock();
      if (!state) return;
      const Clock::rep under_way = state->deadline.load();
      if (under_way == kNoExchange || Clock::now().time_since_epoch().count() < under_way) return;
      state->expired = true;
      state->signal.emit(asio::cancellation_type::terminal);
    });
    wait_for_change(deadline);
  }
}

}  // namespace duvovu
