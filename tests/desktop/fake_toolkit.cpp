/*
 * Stands in for the desktop toolkit in tests, recording each call as a named step instead of
 * showing anything. Wakes from other threads are counted under a mutex, and run_loop turns them
 * into queued UI work on its own thread. Failures, open dialogs and the callbacks to run meanwhile
 * are set by the test, and a time limit ends a loop that nobody ends.
 */
#include "fake_toolkit.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "shell/ui_wake.hpp"

namespace duvovu {
namespace {

// The UI queue's wakes, counted for the fake's loop.
struct Wakes {
  std::mutex mutex;
  std::condition_variable changed;
  int pending = 0;
};
// Built on first use, so a wake works whatever the order of static initialisation.
Wakes& wakes() {
  static Wakes instance;
  return instance;
}

class SilentTray final : public shell::Tray {
 public:
  void notify(std::string_view, std::string_view) override {}
};

}  // namespace

namespace shell {

void prepare_ui_wake() {}
void wake_ui_thread() {
  std::lock_guard lock(wakes().mutex);
  ++wakes().pending;
  wakes().changed.notify_one();
}
void end_ui_wake() {
  std::lock_guard lock(wakes().mutex);
  wakes().pending = 0;
}

}  // namespace shell

namespace testing {

// Checks run before the step is recorded, so they see only the steps that came earlier.
void FakeToolkit::step(std::string name) {
  for (const auto& check : checks_) {
    if (check.step == name) findings.push_back(name + ": " + check.check());
  }
  steps.push_back(std::move(name));
}

Status FakeToolkit::start(ToolkitEvents given) {
  step("start");
  events = std::move(given);
  if (start_failure) return fail(*start_failure);
  return {};
}

int FakeToolkit::refuse_beside_elevated_host() {
  step("refuse beside elevated host");
  return 1;
}

Status FakeToolkit::create_window(PageLink, bool shown_at_start) {
  step(shown_at_start ? "create window" : "create window hidden");
  if (window_failure) return fail(*window_failure);
  return {};
}

Result<std::unique_ptr<shell::Tray>> FakeToolkit::create_tray(std::function<void(std::string_view id)> on_item) {
  step("create tray");
  tray_item = std::move(on_item);
  return std::make_unique<SilentTray>();
}

int FakeToolkit::run_loop() {
  step("run loop");
  // Joined when run_loop returns, so the loop does not return before meanwhile has finished.
  std::jthread other;
  if (meanwhile) other = std::jthread([this] { meanwhile(*this); });
  if (while_running) while_running(*this);
  const auto deadline = std::chrono::steady_clock::now() + loop_limit;
  while (!loop_ended_) {
    if (std::chrono::steady_clock::now() > deadline) {
      step("loop limit reached");
      return -1;
    }
    int woken = 0;
    {
      std::unique_lock lock(wakes().mutex);
      // Retries wait at least one turn of this.
      wakes().changed.wait_for(lock, std::chrono::milliseconds(10), [] { return wakes().pending > 0; });
      // Taken under the lock but run after it is released, because queued work may itself wake the
      // loop.
      woken = std::exchange(wakes().pending, 0);
    }
    for (; woken > 0; --woken) shell::run_queued_ui_work();
    // The list is swapped out first: work that asks for another retry lands in the new list and
    // waits a turn.
    for (auto& retry : std::exchange(retries_, {})) retry();
  }
  return 0;
}

void FakeToolkit::end_loop() {
  step("end loop");
  loop_ended_ = true;
}

bool FakeToolkit::close_dialogs() {
  step("close dialogs");
  // With 2 dialogs open, two calls return false and the third true.
  if (dialogs_left_open == 0) return true;
  --dialogs_left_open;
  return false;
}

void FakeToolkit::retry_later(std::function<void()> work) {
  step("retry later");
  retries_.push_back(std::move(work));
}

}  // namespace testing
}  // namespace duvovu
