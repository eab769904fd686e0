#pragma once
// The notification-area icon on Windows (create_tray of shell/tray.hpp).
//
// A hidden top-level window of the tray's own receives the shell's
// notifications; it is top-level, not message-only, so that it also hears
// the "TaskbarCreated" broadcast after Explorer restarts and adds the icon
// again. The icon speaks version 4 of the notification protocol: a left click
// (NIN_SELECT), the keyboard (NIN_KEYSELECT) and a right click (WM_CONTEXTMENU)
// all open the same menu. The icon is drawn again at the notification
// area's size when the DPI or the display settings change. WM_CLOSE to the
// tray window (taskkill, the Restart Manager) chooses the menu's Quit.
// Notifications are the icon's balloon (NIF_INFO); a click on one
// (NIN_BALLOONUSERCLICK) chooses the menu's "open".
// UI thread only.
#include <windows.h>

namespace duvovu::shell::windows {

inline constexpr const wchar_t* kTrayWindowClass = L"CorvantaDuvovuTrayWindow";
// The message the shell sends the tray window for events on the icon, and
// the icon's id on that window.
inline constexpr UINT kTrayCallbackMessage = WM_APP + 17;
inline constexpr UINT kTrayIconId = 1;

}  // namespace duvovu::shell::windows
