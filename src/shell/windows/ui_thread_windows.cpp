// The UI-thread hand-off on Windows: work is queued here and a message to a
// message-only window on the UI thread runs it. Modal loops (task dialogs,
// the folder picker) dispatch that window's messages too, so posted work
// keeps running while a dialog is open.
#include <windows.h>

#include <mutex>
#include <vector>

#include "shell/ui_thread.hpp"

namespace duvovu::shell {
namespace {

constexpr UINT kRunPosted = WM_APP + 1;
constexpr wchar_t kWindowClass[] = L"CorvantaDuvovu.UiQueue";

enum class QueueState { waiting, open, closed };

struct UiQueue {
  std::mutex mutex;
  QueueState state = QueueState::waiting;
  HWND window = nullptr;
  std::vector<std::function<void()>> pending;
};

UiQueue& queue() {
  static UiQueue instance;
  return instance;
}

void run_pending() {
  std::vector<std::function<void()>> work;
  {
    auto& q = queue();
    std::lock_guard lock(q.mutex);
    if (q.state != QueueState::open) return;
    work.swap(q.pending);
  }
  for (auto& item : work) item();
}

LRESULT CALLBACK queue_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunPosted) {
    run_pending();
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

HWND create_queue_window() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = queue_procedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = kWindowClass;
  ::RegisterClassExW(&window_class);  // fails harmlessly when already registered
  return ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, window_class.hInstance,
                           nullptr);
}

}  // namespace

bool post_to_ui(std::function<void()> work) {
  auto& q = queue();
  std::lock_guard lock(q.mutex);
  switch (q.state) {
    case QueueState::waiting:
      q.pending.push_back(std::move(work));
      return true;
    case QueueState::open:
      q.pending.push_back(std::move(work));
      // One message per item is simplest; an item that finds the queue
      // emptied by an earlier message just runs nothing.
      ::PostMessageW(q.window, kRunPosted, 0, 0);
      return true;
    case QueueState::closed:
      return false;
  }
  return false;
}

void open_ui_queue() {
  HWND window = create_queue_window();
  auto& q = queue();
  std::lock_guard lock(q.mutex);
  q.window = window;
  q.state = QueueState::open;
  if (!q.pending.empty()) ::PostMessageW(window, kRunPosted, 0, 0);
}

void close_ui_queue() {
  std::vector<std::function<void()>> dropped;
  HWND window = nullptr;
  {
    auto& q = queue();
    std::lock_guard lock(q.mutex);
    q.state = QueueState::closed;
    dropped.swap(q.pending);
    window = std::exchange(q.window, nullptr);
  }
  if (window != nullptr) ::DestroyWindow(window);
  // Dropped work is destroyed outside the lock: it may post again while unwinding.
}

}  // namespace duvovu::shell
