// Waking the UI thread on Windows: a message to a message-only window on the
// UI thread runs one queued item. Modal loops (task dialogs, the folder
// picker) dispatch that window's messages too, so posted work keeps running
// while a dialog is open.
#include <windows.h>

#include <utility>

#include "shell/ui_wake.hpp"

namespace duvovu::shell {
namespace {

constexpr UINT kRunPosted = WM_APP + 1;
constexpr wchar_t kWindowClass[] = L"CorvantaDuvovu.UiQueue";

// Written on the UI thread before the queue opens and after it closes; read
// by wakes, which only come while it is open.
HWND queue_window = nullptr;

LRESULT CALLBACK queue_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunPosted) {
    run_queued_ui_work();
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void prepare_ui_wake() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = queue_procedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = kWindowClass;
  ::RegisterClassExW(&window_class);  // fails harmlessly when already registered
  queue_window = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   window_class.hInstance, nullptr);
}

void wake_ui_thread() { ::PostMessageW(queue_window, kRunPosted, 0, 0); }

void end_ui_wake() {
  if (HWND window = std::exchange(queue_window, nullptr); window != nullptr) ::DestroyWindow(window);
}

}  // namespace duvovu::shell
