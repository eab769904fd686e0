#pragma once
// The UI thread's queue of work handed over from other threads, the same on
// every toolkit; only waking the UI thread differs.
//
// Work posted before the event loop is ready waits for it; work posted after
// the shell has closed is dropped. Each wake runs one item, so work posted
// while a dialog's nested loop runs is served by that loop.
#include <deque>
#include <functional>
#include <mutex>

namespace duvovu::shell {

using UiWork = std::move_only_function<void()>;

class UiQueue {
 public:
  // `wake` asks the UI thread to call run_one(); it is called with the
  // queue's lock held, once for every item, and must not block.
  explicit UiQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

  // Any thread. False when the queue has closed and the work was dropped.
  bool post(UiWork work);
  // UI thread: the event loop is ready (what waited runs), or ending.
  void open();
  void close();
  // UI thread, on a wake.
  void run_one();

 private:
  enum class State { waiting, open, closed };

  std::function<void()> wake_;
  std::mutex mutex_;
  State state_ = State::waiting;
  std::deque<UiWork> pending_;
};

}  // namespace duvovu::shell
