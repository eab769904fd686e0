#include "shell/ui_thread.hpp"

#include <wx/app.h>

#include <mutex>
#include <vector>

namespace duvovu::shell {
namespace {

enum class QueueState { waiting, open, closed };

struct UiQueue {
  std::mutex mutex;
  QueueState state = QueueState::waiting;
  std::vector<std::function<void()>> early;  // posted before the loop was ready
};

UiQueue& queue() {
  static UiQueue instance;
  return instance;
}

}  // namespace

bool post_to_ui(std::function<void()> work) {
  auto& q = queue();
  std::lock_guard lock(q.mutex);
  switch (q.state) {
    case QueueState::waiting:
      q.early.push_back(std::move(work));
      return true;
    case QueueState::open:
      // CallAfter queues an event: safe from any thread.
      wxTheApp->CallAfter(std::move(work));
      return true;
    case QueueState::closed:
      return false;
  }
  return false;
}

void open_ui_queue() {
  std::vector<std::function<void()>> early;
  {
    auto& q = queue();
    std::lock_guard lock(q.mutex);
    q.state = QueueState::open;
    early.swap(q.early);
  }
  for (auto& work : early) wxTheApp->CallAfter(std::move(work));
}

void close_ui_queue() {
  std::vector<std::function<void()>> dropped;
  auto& q = queue();
  {
    std::lock_guard lock(q.mutex);
    q.state = QueueState::closed;
    dropped.swap(q.early);
  }
  // Destroyed outside the lock: a dropped task may post again while unwinding.
}

}  // namespace duvovu::shell
