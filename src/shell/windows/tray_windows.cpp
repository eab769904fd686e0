#include "shell/windows/tray_windows.hpp"

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/windows/win32_helpers_windows.hpp"
#include "shell/tray.hpp"

namespace duvovu::shell {
namespace {

using windows::kTrayCallbackMessage;
using windows::kTrayIconId;
using windows::kTrayWindowClass;

// Menu command ids: the item's position in kTrayItems, plus one (0 means
// "nothing chosen" to the menu).
constexpr UINT kFirstCommand = 1;

// `text` into a fixed field of the shell's, cut with "…" when it is longer;
// false when it is not UTF-8.
template <std::size_t N>
bool copy_cut(std::string_view text, wchar_t (&field)[N]) {
  auto wide = platform::windows::to_wide(text);
  if (!wide) return false;
  if (wide->size() >= N) {
    wide->resize(N - 2);
    // Never half of a surrogate pair.
    if (!wide->empty() && wide->back() >= 0xD800 && wide->back() <= 0xDBFF) wide->pop_back();
    while (!wide->empty() && wide->back() == L' ') wide->pop_back();
    *wide += L'\u2026';
  }
  std::copy(wide->begin(), wide->end(), field);
  field[wide->size()] = L'\0';
  return true;
}

class WindowsTray final : public Tray {
 public:
  WindowsTray(std::wstring tooltip, std::function<void(std::string_view)> on_item)
      : tooltip_(std::move(tooltip)), on_item_(std::move(on_item)) {}

  ~WindowsTray() override {
    if (window_ != nullptr) {
      NOTIFYICONDATAW data = icon_data();
      ::Shell_NotifyIconW(NIM_DELETE, &data);
      // The window must not call back into a tray that is going away.
      ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      ::DestroyWindow(window_);
    }
    if (menu_ != nullptr) ::DestroyMenu(menu_);
    if (icon_ != nullptr) ::DestroyIcon(icon_);
  }

  WindowsTray(const WindowsTray&) = delete;
  WindowsTray& operator=(const WindowsTray&) = delete;

  // The icon's balloon, which Windows 10 and 11 show as a toast, with the
  // tray's own icon. During the quiet time after a user's first sign-in the
  // shell drops it.
  void notify(std::string_view title, std::string_view body) override {
    NOTIFYICONDATAW data = icon_data();
    data.uFlags = NIF_INFO;
    if (!copy_cut(title, data.szInfoTitle) || !copy_cut(body, data.szInfo)) return;
    data.dwInfoFlags = NIIF_USER | NIIF_RESPECT_QUIET_TIME;
    ::Shell_NotifyIconW(NIM_MODIFY, &data);
  }

  Status create(std::span<const unsigned char> icon_png) {
    menu_ = ::CreatePopupMenu();
    if (menu_ == nullptr) return fail("cannot create the tray menu");
    for (UINT index = 0; index < kTrayItems.size(); ++index) {
      auto text = platform::windows::to_wide(kTrayItems[index].text);
      if (!text || !::AppendMenuW(menu_, MF_STRING, kFirstCommand + index, text->c_str())) {
        return fail("cannot create the tray menu");
      }
    }

    icon_png_.assign(icon_png.begin(), icon_png.end());
    taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
    if (!register_window_class()) return fail("cannot create the tray window");
    window_ = ::CreateWindowExW(WS_EX_TOOLWINDOW, kTrayWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                ::GetModuleHandleW(nullptr), this);
    if (window_ == nullptr) return fail("cannot create the tray window");
    if (!draw_icon(::GetDpiForWindow(window_))) return fail("cannot create the tray icon");

    // When the taskbar is not there yet (an early start at sign-in), the
    // icon is added once it announces itself with "TaskbarCreated".
    add_icon();
    return {};
  }

 private:
  static bool register_window_class() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &WindowsTray::window_procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = kTrayWindowClass;
    return ::RegisterClassExW(&window_class) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }

  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* tray = reinterpret_cast<WindowsTray*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (tray != nullptr && tray->handle(message, wparam, lparam)) return 0;
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  bool handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_CLOSE) {
      // Sent by a program that wants us to end (taskkill, an installer
      // through the Restart Manager): the same as the menu's Quit, instead
      // of the default, which would destroy this window and leave the host
      // running with no icon.
      on_item_("quit");
      return true;
    }
    if (message == WM_DPICHANGED) {
      redraw_icon(LOWORD(wparam));
      return true;
    }
    if (message == WM_SETTINGCHANGE || message == WM_DISPLAYCHANGE) {
      // The taskbar's scale may have changed with the display settings.
      redraw_icon(::GetDpiForWindow(window_));
      return false;
    }
    if (message == kTrayCallbackMessage) {
      // Version 4: the event in the low word of lparam, the anchor point in wparam.
      switch (LOWORD(lparam)) {
        case NIN_SELECT:
        case NIN_KEYSELECT:
        case WM_CONTEXTMENU:
          show_menu({GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)});
          return true;
        case NIN_BALLOONUSERCLICK:
          // The person clicked the balloon (or the toast): as the menu's "open".
          on_item_("open");
          return true;
        default:
          return false;
      }
    }
    if (message == WM_COMMAND && HIWORD(wparam) == 0) {
      const UINT command = LOWORD(wparam);
      if (command >= kFirstCommand && command < kFirstCommand + kTrayItems.size()) {
        on_item_(kTrayItems[command - kFirstCommand].id);
        return true;
      }
      return false;
    }
    if (taskbar_created_ != 0 && message == taskbar_created_) {
      // A taskbar made again may be at another scale.
      draw_icon(::GetDpiForWindow(window_));
      add_icon();
      return true;
    }
    return false;
  }

  NOTIFYICONDATAW icon_data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window_;
    data.uID = kTrayIconId;
    return data;
  }

  // The icon at the notification area's size for `dpi`. Icon resources may
  // hold PNG data; the system scales it to the size asked for.
  bool draw_icon(UINT dpi) {
    const int size = ::GetSystemMetricsForDpi(SM_CXSMICON, dpi);
    if (icon_ != nullptr && size == icon_size_) return true;
    HICON icon = ::CreateIconFromResourceEx(icon_png_.data(), static_cast<DWORD>(icon_png_.size()), TRUE, 0x00030000,
                                            size, size, LR_DEFAULTCOLOR);
    if (icon == nullptr) return false;
    if (icon_ != nullptr) ::DestroyIcon(icon_);
    icon_ = icon;
    icon_size_ = size;
    return true;
  }

  void redraw_icon(UINT dpi) {
    const HICON before = icon_;
    if (!draw_icon(dpi) || icon_ == before) return;
    NOTIFYICONDATAW data = icon_data();
    data.uFlags = NIF_ICON;
    data.hIcon = icon_;
    ::Shell_NotifyIconW(NIM_MODIFY, &data);
  }

  void add_icon() {
    NOTIFYICONDATAW data = icon_data();
    // NIF_SHOWTIP: with version 4 the tooltip shows only when asked for.
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = kTrayCallbackMessage;
    data.hIcon = icon_;
    const std::size_t length = std::min(tooltip_.size(), std::size(data.szTip) - 1);
    std::copy_n(tooltip_.data(), length, data.szTip);
    // A restarted shell may still know the icon; then it only needs refreshing.
    if (!::Shell_NotifyIconW(NIM_ADD, &data) && !::Shell_NotifyIconW(NIM_MODIFY, &data)) return;
    data.uVersion = NOTIFYICON_VERSION_4;
    ::Shell_NotifyIconW(NIM_SETVERSION, &data);
  }

  void show_menu(POINT anchor) {
    if (menu_open_) return;
    menu_open_ = true;
    // The menu closes when the person clicks elsewhere only if our window is
    // in front while it tracks, and the WM_NULL afterwards lets the next
    // click on the icon open it again at once.
    ::SetForegroundWindow(window_);
    const UINT alignment = ::GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    ::TrackPopupMenuEx(menu_, alignment | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, anchor.x, anchor.y, window_, nullptr);
    ::PostMessageW(window_, WM_NULL, 0, 0);
    menu_open_ = false;
  }

  std::wstring tooltip_;
  std::function<void(std::string_view)> on_item_;
  HMENU menu_ = nullptr;
  std::vector<BYTE> icon_png_;
  HICON icon_ = nullptr;
  int icon_size_ = 0;
  HWND window_ = nullptr;
  UINT taskbar_created_ = 0;
  bool menu_open_ = false;
};

}  // namespace

Result<std::unique_ptr<Tray>> create_tray(std::span<const unsigned char> icon_png, std::string_view tooltip,
                                          std::function<void(std::string_view id)> on_item) {
  auto wide_tooltip = platform::windows::to_wide(tooltip);
  if (!wide_tooltip) return fail("cannot create the tray icon");
  auto tray = std::make_unique<WindowsTray>(std::move(*wide_tooltip), std::move(on_item));
  if (auto created = tray->create(icon_png); !created) return std::unexpected(created.error());
  return tray;
}

}  // namespace duvovu::shell
