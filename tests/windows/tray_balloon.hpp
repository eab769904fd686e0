#pragma once
// The balloon Wine's tray shows for a notification-area icon. Wine's explorer
// draws it, not the program that asked: a visible balloon tooltip whose window
// text is the notification's text. Wine shows no title with it to read back,
// and reports no click on it.
#include <windows.h>
#include <commctrl.h>

#include <string>

namespace duvovu::testing {

inline HWND shown_balloon(const std::wstring& text) {
  struct Search {
    const std::wstring& text;
    HWND found = nullptr;
  } search{text};
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t name[64]{};
        ::GetClassNameW(window, name, 64);
        if (!::IsWindowVisible(window) || std::wstring_view(name) != TOOLTIPS_CLASSW ||
            (::GetWindowLongW(window, GWL_STYLE) & TTS_BALLOON) == 0) {
          return TRUE;
        }
        wchar_t shown[1024]{};
        DWORD_PTR ignored = 0;
        ::SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(shown), SMTO_ABORTIFHUNG, 5000,
                              &ignored);
        if (s->text != shown) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace duvovu::testing
