// The Windows tray and dialogs as a person meets them, under Wine with a
// display: the icon in Wine's system tray with its tooltip, its menu opened
// and chosen with the mouse, the task dialog's buttons, the folder picker,
// and ending open dialogs at quit.
#include <windows.h>
// After windows.h, which it needs.
#include <objbase.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/tray.hpp"
#include "shell/windows/dialogs_windows.hpp"
#include "shell/windows/tray_windows.hpp"
#include "tray_balloon.hpp"

namespace duvovu {
namespace {

using namespace std::chrono_literals;
using shell::windows::kTrayIconId;
using shell::windows::kTrayWindowClass;

// A limit only for a broken run; every wait below ends on the event it waits for.
constexpr auto kPatience = 60s;

// A thread with a message loop, like the host's UI thread. Work reaches it
// as a message to a window of its own, which modal loops dispatch as well.
class UiThread {
 public:
  UiThread() {
    std::promise<HWND> ready;
    auto window = ready.get_future();
    thread_ = std::thread([this, &ready] { run(ready); });
    window_ = window.get();
  }
  ~UiThread() {
    ::PostMessageW(window_, kQuit, 0, 0);
    thread_.join();
  }

  template <class F>
  auto start(F work) -> std::future<decltype(work())> {
    auto task = std::make_shared<std::packaged_task<decltype(work())()>>(std::move(work));
    auto result = task->get_future();
    ::PostMessageW(window_, kWork, 0, reinterpret_cast<LPARAM>(new std::function<void()>([task] { (*task)(); })));
    return result;
  }
  template <class F>
  auto run(F work) {
    return start(std::move(work)).get();
  }

 private:
  static constexpr UINT kWork = WM_APP + 1;
  static constexpr UINT kQuit = WM_APP + 2;

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kWork) {
      std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
      (*work)();
      return 0;
    }
    if (message == kQuit) {
      ::PostQuitMessage(0);
      return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  void run(std::promise<HWND>& ready) {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &UiThread::procedure;
    window_class.lpszClassName = L"DuvovuTestUiThread";
    ::RegisterClassW(&window_class);
    ready.set_value(::CreateWindowW(L"DuvovuTestUiThread", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr));
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    ::CoUninitialize();
  }

  std::thread thread_;
  HWND window_ = nullptr;
};

template <class Predicate>
auto wait_for(Predicate found) -> decltype(found()) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    if (auto result = found()) return result;
    if (std::chrono::steady_clock::now() > deadline) return {};
    std::this_thread::sleep_for(20ms);
  }
}

std::wstring window_text(HWND window) {
  wchar_t text[512] = {};
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                        &ignored);
  return text;
}

std::wstring class_name(HWND window) {
  wchar_t name[128] = {};
  ::GetClassNameW(window, name, std::size(name));
  return name;
}

std::vector<HWND> top_windows() {
  std::vector<HWND> windows;
  ::EnumWindows(
      [](HWND window, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::vector<HWND> child_windows(HWND parent) {
  std::vector<HWND> windows;
  ::EnumChildWindows(
      parent,
      [](HWND window, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  return windows;
}

bool ours(HWND window) {
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  return process == ::GetCurrentProcessId();
}

// A visible top-level window of this process with that class (and title).
HWND our_window(const std::wstring& klass, std::optional<std::wstring> title = std::nullopt) {
  for (HWND window : top_windows()) {
    if (ours(window) && ::IsWindowVisible(window) && class_name(window) == klass &&
        (!title || window_text(window) == *title)) {
      return window;
    }
  }
  return nullptr;
}

// Mouse input as the person's hand makes it, at a point on the screen.
void mouse_at(POINT point, std::initializer_list<DWORD> actions) {
  std::vector<INPUT> inputs;
  INPUT move{};
  move.type = INPUT_MOUSE;
  move.mi.dx = point.x * 65535 / (::GetSystemMetrics(SM_CXSCREEN) - 1);
  move.mi.dy = point.y * 65535 / (::GetSystemMetrics(SM_CYSCREEN) - 1);
  move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  inputs.push_back(move);
  for (DWORD action : actions) {
    INPUT input = move;
    input.mi.dwFlags = action;
    inputs.push_back(input);
  }
  ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

POINT centre(const RECT& rect) { return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }

std::vector<unsigned char> application_icon() {
  std::ifstream file(DUVOVU_ICON_PNG, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Wine's own system tray (its standalone tray window, on a display without
// a desktop tray): one child window per icon.
std::vector<HWND> wine_tray_icons() {
  const HWND tray = ::FindWindowW(L"__winex11_standalone_tray", nullptr);
  if (tray == nullptr) return {};
  std::vector<HWND> icons;
  for (HWND child : child_windows(tray)) {
    if (class_name(child) == L"__winex11_tray_icon" && ::IsWindowVisible(child)) icons.push_back(child);
  }
  return icons;
}

// Whether the shell knows an icon of our tray window.
bool icon_known(HWND tray_window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = tray_window;
  data.uID = kTrayIconId;
  return ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto before = wine_tray_icons();
    const auto png = application_icon();
    ASSERT_FALSE(png.empty());
    auto created = ui_.run([&] {
      return shell::create_tray(png, "Corvanta Duvovu", [this](std::string_view id) {
        std::lock_guard lock(mutex_);
        chosen_.emplace_back(id);
        chosen_changed_.notify_all();
      });
    });
    ASSERT_TRUE(created.has_value()) << created.error();
    tray_ = std::move(*created);
    tray_window_ = ::FindWindowW(kTrayWindowClass, nullptr);
    ASSERT_NE(tray_window_, nullptr);
    icon_ = wait_for([&]() -> HWND {
      for (HWND icon : wine_tray_icons()) {
        if (std::find(before.begin(), before.end(), icon) == before.end()) return icon;
      }
      return nullptr;
    });
    ASSERT_NE(icon_, nullptr) << "the icon did not appear in Wine's tray";
  }
  void TearDown() override {
    ui_.run([&] { tray_.reset(); });
  }

  POINT icon_centre() const {
    RECT rect;
    ::GetWindowRect(icon_, &rect);
    return centre(rect);
  }

  // The open menu of the tray, after a click on the icon with that button.
  HWND open_menu(DWORD down, DWORD up) {
    mouse_at(icon_centre(), {down, up});
    return wait_for([] { return our_window(L"#32768"); });
  }

  std::optional<std::string> wait_for_choice(std::size_t count) {
    std::unique_lock lock(mutex_);
    if (!chosen_changed_.wait_for(lock, kPatience, [&] { return chosen_.size() >= count; })) return std::nullopt;
    return chosen_[count - 1];
  }

  UiThread ui_;
  std::unique_ptr<shell::Tray> tray_;
  HWND tray_window_ = nullptr;
  HWND icon_ = nullptr;
  std::mutex mutex_;
  std::condition_variable chosen_changed_;
  std::vector<std::string> chosen_;
};

TEST_F(TrayTest, IconShowsTheTooltipAndGoesAwayWithTheTray) {
  EXPECT_TRUE(icon_known(tray_window_));

  // The pointer resting on the icon shows its tooltip. Like a hand, it
  // moves by a pixel now and then while it waits.
  int nudge = 0;
  const HWND tip = wait_for([&]() -> HWND {
    for (HWND window : top_windows()) {
      if (class_name(window) == L"tooltips_class32" && ::IsWindowVisible(window)) return window;
    }
    if (nudge++ % 25 == 0) {
      POINT at = icon_centre();
      at.x += (nudge / 25) % 2;
      mouse_at(at, {});
    }
    return nullptr;
  });
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(window_text(tip), L"Corvanta Duvovu");

  ui_.run([&] { tray_.reset(); });
  EXPECT_EQ(::FindWindowW(kTrayWindowClass, nullptr), nullptr);
  EXPECT_TRUE(wait_for([&] {
    const auto icons = wine_tray_icons();
    return std::find(icons.begin(), icons.end(), icon_) == icons.end();
  }));
}

TEST_F(TrayTest, EitherClickOpensTheMenuAndEachItemReportsItsId) {
  struct Case {
    DWORD down, up;
    int item;
    const char* id;
  };
  const Case cases[] = {
      {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 0, "open"},
      {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, 1, "pause"},
      {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 2, "quit"},
  };
  std::size_t count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const HWND menu_window = open_menu(c.down, c.up);
    ASSERT_NE(menu_window, nullptr) << "no menu after the click";
    const auto menu = reinterpret_cast<HMENU>(::SendMessageW(menu_window, MN_GETHMENU, 0, 0));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(::GetMenuItemCount(menu), 3);
    for (int index = 0; index < 3; ++index) {
      wchar_t text[128] = {};
      ::GetMenuStringW(menu, index, text, std::size(text), MF_BYPOSITION);
      const std::string_view expected = shell::kTrayItems[index].text;
      EXPECT_EQ(std::wstring(text), std::wstring(expected.begin(), expected.end()));
    }

    RECT item;
    ASSERT_TRUE(::GetMenuItemRect(nullptr, menu, c.item, &item));
    mouse_at(centre(item), {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP});
    EXPECT_EQ(wait_for_choice(++count), c.id);
    // The menu is gone before the next click.
    ASSERT_TRUE(wait_for([] { return our_window(L"#32768") == nullptr; }));
  }
}

TEST_F(TrayTest, IconComesBackWhenTheTaskbarIsCreatedAgain) {
  // A restarted Explorer knows no icons until each program adds its own.
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = tray_window_;
  data.uID = kTrayIconId;
  ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &data));
  ASSERT_FALSE(icon_known(tray_window_));

  ::SendMessageW(tray_window_, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(icon_known(tray_window_));
}

TEST_F(TrayTest, WmCloseToTheTrayWindowIsTheMenusQuitAndLeavesTheIcon) {
  // What taskkill without /F and the Restart Manager send.
  ::PostMessageW(tray_window_, WM_CLOSE, 0, 0);
  EXPECT_EQ(wait_for_choice(1), "quit");
  EXPECT_TRUE(::IsWindow(tray_window_));
  EXPECT_TRUE(icon_known(tray_window_));
}

TEST_F(TrayTest, ANotificationIsTheIconsBalloonAndItsClickIsTheMenusOpen) {
  ui_.run([&] {
    tray_->notify("Runtime file access request",
                  "Invoice Reader from Lindqvist & Co. asks to read invoices/2024-03.pdf in Accounts.");
  });
  const HWND balloon =
      wait_for([] { return testing::shown_balloon(L"Invoice Reader from Lindqvist & Co. asks to read invoices/2024-03.pdf in Accounts."); });
  ASSERT_NE(balloon, nullptr) << "no balloon";
  // Wine's balloon does not report a click on it; the shell's message for
  // one, as Windows sends it with version 4, chooses "open".
  ::PostMessageW(tray_window_, shell::windows::kTrayCallbackMessage, 0, MAKELPARAM(NIN_BALLOONUSERCLICK, kTrayIconId));
  EXPECT_EQ(wait_for_choice(1), "open");

  // A text longer than the shell's field is cut, with "…" in the last place.
  const std::string long_text(300, 'n');
  ui_.run([&] { tray_->notify("Runtime file access request", long_text); });
  EXPECT_NE(wait_for([] { return testing::shown_balloon(std::wstring(254, L'n') + L"\u2026"); }), nullptr);
}

// ---- Dialogs ----------------------------------------------------------------

HWND child_with_text(HWND dialog, const std::wstring& text) {
  for (HWND child : child_windows(dialog)) {
    if (window_text(child) == text) return child;
  }
  return nullptr;
}

constexpr const char* kTitle = "Disconnect this computer";
constexpr const wchar_t* kWideTitle = L"Disconnect this computer";
constexpr const char* kMessage = "Stop sharing this computer with Corvanta? You will need a new connection code to reconnect.";

TEST(WindowsDialogs, ConfirmationAnswersWhatThePersonPressed) {
  struct Case {
    int button;
    gateway::DialogAnswer answer;
    const char* title;
    const wchar_t* shown_title;
    const char* message;
    const wchar_t* shown_message;
  };
  // Text beyond ASCII shows as written, beyond the BMP too; bytes that are
  // not UTF-8 show as U+FFFD.
  const Case cases[] = {
      {IDOK, gateway::DialogAnswer::ok, kTitle, kWideTitle, kMessage,
       L"Stop sharing this computer with Corvanta? You will need a new connection code to reconnect."},
      {IDCANCEL, gateway::DialogAnswer::cancel,
       "Ordner \xe2\x80\x9e"
       "B\xc3\xbcro\xe2\x80\x9c \xf0\x9f\x93\x81",
       L"Ordner \u201eB\u00fcro\u201c \U0001F4C1", "Freigabe \xff beenden?", L"Freigabe \ufffd beenden?"},
  };
  UiThread ui;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    auto answer = ui.start([&c] { return shell::windows::show_confirmation(nullptr, c.title, c.message); });
    const HWND dialog = wait_for([&c] { return our_window(L"#32770", c.shown_title); });
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(child_with_text(dialog, c.shown_message), nullptr);
    // Cancel is the default: Enter alone never approves.
    const LRESULT default_button = ::SendMessageW(dialog, DM_GETDEFID, 0, 0);
    EXPECT_EQ(HIWORD(default_button), DC_HASDEFID);
    EXPECT_EQ(LOWORD(default_button), IDCANCEL);

    const HWND button = ::GetDlgItem(dialog, c.button);
    ASSERT_NE(button, nullptr);
    ::PostMessageW(button, BM_CLICK, 0, 0);
    ASSERT_EQ(answer.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(answer.get(), c.answer);
  }
}

// A folder the test makes, with a name beyond ASCII.
class PickedFolder {
 public:
  PickedFolder() {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + L"duvovu-\u00e9t\u00e9-" + std::to_wstring(::GetCurrentProcessId());
    ::CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~PickedFolder() { ::RemoveDirectoryW(path_.c_str()); }
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

HWND edit_of(HWND dialog) {
  for (HWND child : child_windows(dialog)) {
    if (class_name(child) == L"Edit" && ::IsWindowVisible(child)) return child;
  }
  return nullptr;
}

TEST(WindowsDialogs, PickerReportsCancelAndATypedFolder) {
  UiThread ui;
  {
    auto answer = ui.start([] { return shell::windows::pick_folder(nullptr, "Choose a folder"); });
    const HWND dialog = wait_for([] { return our_window(L"#32770", L"Choose a folder"); });
    ASSERT_NE(dialog, nullptr);
    ::PostMessageW(::GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
    ASSERT_EQ(answer.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(answer.get().kind, gateway::FolderAnswer::Kind::cancelled);
  }
  {
    const PickedFolder folder;
    auto answer = ui.start([] { return shell::windows::pick_folder(nullptr, "Choose a folder"); });
    const HWND dialog = wait_for([] { return our_window(L"#32770", L"Choose a folder"); });
    ASSERT_NE(dialog, nullptr);
    const HWND edit = wait_for([&] { return edit_of(dialog); });
    ASSERT_NE(edit, nullptr);
    ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.path().c_str()));
    ::PostMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    ASSERT_EQ(answer.wait_for(kPatience), std::future_status::ready);
    const gateway::FolderAnswer chosen = answer.get();
    EXPECT_EQ(chosen.kind, gateway::FolderAnswer::Kind::local_path);
    EXPECT_EQ(chosen.path.wstring(), folder.path());
  }
}

TEST(WindowsDialogs, EndingOpenDialogsStopsThem) {
  UiThread ui;
  // Both at once, as when a quit finds a confirmation and a picker open.
  auto confirmation = ui.start([] { return shell::windows::show_confirmation(nullptr, kTitle, kMessage); });
  ASSERT_NE(wait_for([] { return our_window(L"#32770", kWideTitle); }), nullptr);
  auto picker = ui.start([] { return shell::windows::pick_folder(nullptr, "Choose a folder"); });
  ASSERT_NE(wait_for([] { return our_window(L"#32770", L"Choose a folder"); }), nullptr);

  shell::windows::end_open_dialogs();
  ASSERT_EQ(picker.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(picker.get().kind, gateway::FolderAnswer::Kind::stopped);
  ASSERT_EQ(confirmation.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(confirmation.get(), gateway::DialogAnswer::stopped);
}

}  // namespace
}  // namespace duvovu
