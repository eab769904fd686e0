// The person at the Windows host's window, for suites that drive the host
// from outside Wine: one command per run, each waiting (bounded) for what it
// needs and ending with status 0 when it got it, 1 when not.
//
//   duvovu-window-person state                       prints "shown", "hidden" or "none"
//   duvovu-window-person close                       the main window's close button
//   duvovu-window-person size <width> <height>       drags the main window to that client size (pixels)
//   duvovu-window-person find <title>                waits for a dialog with that title to be shown
//   duvovu-window-person pick <title> <folder>       types the folder into the picker and presses OK
//   duvovu-window-person press <title> ok|cancel     presses a button of the confirmation
//   duvovu-window-person end-session                 the session's end, as Windows sends it to the main
//                                                    window; 0 once the host has agreed and let it end
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
constexpr auto kPatience = 60s;
constexpr const wchar_t* kMainWindowClass = L"com.quenrich.corvanta.bridge";

std::wstring class_of(HWND window) {
  wchar_t name[256]{};
  ::GetClassNameW(window, name, 256);
  return name;
}

std::wstring text_of(HWND window) {
  wchar_t text[1024]{};
  ::GetWindowTextW(window, text, 1024);
  return text;
}

template <class Find>
HWND wait_for(Find find) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    if (HWND found = find()) return found;
    if (std::chrono::steady_clock::now() > deadline) return nullptr;
    std::this_thread::sleep_for(50ms);
  }
}

HWND visible_dialog(const std::wstring& title) {
  struct Search {
    const std::wstring& title;
    HWND found = nullptr;
  } search{title};
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (::IsWindowVisible(window) && class_of(window) == L"#32770" && text_of(window) == s->title) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND visible_edit(HWND dialog) {
  struct Search {
    HWND found = nullptr;
  } search;
  ::EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        if (class_of(child) == L"Edit" && ::IsWindowVisible(child)) {
          reinterpret_cast<Search*>(data)->found = child;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const std::wstring command = argv[1];
  if (command == L"state") {
    HWND window = ::FindWindowW(kMainWindowClass, nullptr);
    std::puts(window == nullptr ? "none" : ::IsWindowVisible(window) && !::IsIconic(window) ? "shown" : "hidden");
    return 0;
  }
  if (command == L"close") {
    HWND window = ::FindWindowW(kMainWindowClass, nullptr);
    if (window == nullptr) return 1;
    ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    return 0;
  }
  if (command == L"end-session") {
    HWND window = ::FindWindowW(kMainWindowClass, nullptr);
    if (window == nullptr) return 1;
    const auto ms = static_cast<UINT>(std::chrono::milliseconds(kPatience).count());
    DWORD_PTR agreed = FALSE;
    if (!::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, SMTO_NORMAL, ms, &agreed) ||
        agreed != TRUE) {
      return 1;
    }
    DWORD_PTR ignored = 0;
    // Also when the window is gone already: the host has ended.
    const bool answered =
        ::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, SMTO_NORMAL, ms, &ignored) != 0;
    return answered || !::IsWindow(window) ? 0 : 1;
  }
  if (command == L"size" && argc == 4) {
    HWND window = ::FindWindowW(kMainWindowClass, nullptr);
    if (window == nullptr) return 1;
    RECT outer{};
    RECT client{};
    ::GetWindowRect(window, &outer);
    ::GetClientRect(window, &client);
    const int width = std::stoi(argv[2]) + (outer.right - outer.left) - client.right;
    const int height = std::stoi(argv[3]) + (outer.bottom - outer.top) - client.bottom;
    // Sent, so the window has taken its new size (or its minimum) when we end.
    ::SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
  }
  if (command == L"find" && argc == 3) {
    const std::wstring title = argv[2];
    return wait_for([&] { return visible_dialog(title); }) != nullptr ? 0 : 1;
  }
  if (command == L"pick" && argc == 4) {
    const std::wstring title = argv[2];
    const std::wstring folder = argv[3];
    HWND dialog = wait_for([&] { return visible_dialog(title); });
    if (dialog == nullptr) return 1;
    HWND edit = wait_for([&] { return visible_edit(dialog); });
    if (edit == nullptr) return 1;
    ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()));
    ::PostMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    return 0;
  }
  if (command == L"press" && argc == 4) {
    const std::wstring title = argv[2];
    const int button = std::wstring(argv[3]) == L"ok" ? IDOK : IDCANCEL;
    HWND dialog = wait_for([&] { return visible_dialog(title); });
    if (dialog == nullptr) return 1;
    HWND control = wait_for([&] { return ::GetDlgItem(dialog, button); });
    if (control == nullptr) return 1;
    ::PostMessageW(control, BM_CLICK, 0, 0);
    return 0;
  }
  return 2;
}
