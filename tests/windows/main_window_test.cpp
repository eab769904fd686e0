// The main window's web view on the stand-in runtime, loaded into this
// process: made again when the runtime fails, told when it is out of sight,
// given the focus, and what closing the window does. Back-offs are a
// millisecond here; the program waits half a second and more.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/windows/win32_helpers_windows.hpp"
#include "shell/windows/main_window_windows.hpp"
#include "shell/windows/webview2_loader_windows.hpp"
#include "stand_in_runtime.hpp"
#include "webview2_stand_in.hpp"

namespace duvovu::shell::windows {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::StandInControl;

constexpr auto kPatience = 60s;  // only for a broken run
constexpr int kAttempts = 3;

// Serves this thread's messages until `done` holds.
bool serve_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    if (done()) break;
    if (std::chrono::steady_clock::now() > deadline) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

// Serves what is queued now, and what that posts in turn.
void serve_queued() {
  int rounds = 0;
  serve_until([&] { return ++rounds > 3; });
}

// The stand-in installed once for the suite as this user's stable runtime,
// serving a web view; the test reaches it through its exports.
class StandIn {
 public:
  StandIn() {
    testing::RegisteredRuntime::remove_all();
    root_ = fs::temp_directory_path() / ("duvovu-main-window-" + std::to_string(::GetCurrentProcessId()));
    fs::remove_all(root_);
    const fs::path version = testing::install_stand_in(root_, "120.0.2210.91");
    const fs::path library = webview2::runtime_library_in(version);
    std::ofstream(library.parent_path() / testing::kStandInServes).put('\n');
    registered_ = std::make_unique<testing::RegisteredRuntime>(version.wstring());
    module_ = ::LoadLibraryW(library.c_str());
    control = function<testing::StandInControlFunction>("duvovu_stand_in_control")();
    fail_process = function<testing::StandInFailProcessFunction>("duvovu_stand_in_fail_process");
    page_says = function<testing::StandInPageSaysFunction>("duvovu_stand_in_page_says");
  }

  StandInControl* control = nullptr;
  testing::StandInFailProcessFunction fail_process = nullptr;
  testing::StandInPageSaysFunction page_says = nullptr;

 private:
  template <class Function>
  Function function(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module_, name)));
  }

  fs::path root_;
  std::unique_ptr<testing::RegisteredRuntime> registered_;
  HMODULE module_ = nullptr;
};

StandIn& stand_in() {
  static StandIn instance;
  return instance;
}

std::string last_posted() {
  return platform::windows::to_utf8(stand_in().control->last_posted).value_or("");
}

std::wstring call_text(int id) {
  return L"{\"id\":" + std::to_wstring(id) + L",\"cmd\":\"bridge_call\",\"args\":{\"method\":\"status\"}}";
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh_window(); }
  void TearDown() override {
    window.reset();
    serve_queued();
  }

  // A new window, the stand-in's counts back at nothing.
  void fresh_window() {
    window.reset();
    serve_queued();
    ASSERT_NE(stand_in().control, nullptr) << "the stand-in runtime did not load";
    *stand_in().control = StandInControl{};
    calls.clear();
    exit_requests = 0;
    WebViewRetries retries;
    retries.attempts = kAttempts;
    retries.first_delay = 1ms;
    auto made = MainWindow::create(
        {[this](PageCall call) { calls.push_back(call.id); }, [this] { ++exit_requests; }}, retries);
    ASSERT_TRUE(made) << made.error();
    window = std::move(*made);
  }

  StandInControl& control() { return *stand_in().control; }

  // Shown with its page loaded and the page's first call taken.
  void show_page() {
    window->bring_forward();
    ASSERT_TRUE(serve_until([&] { return control().navigations == 1; }));
    ASSERT_EQ(stand_in().page_says(call_text(1).c_str()), S_OK);
    ASSERT_EQ(calls.size(), 1u);
  }

  std::unique_ptr<MainWindow> window;
  std::vector<std::uint64_t> calls;
  int exit_requests = 0;
};

TEST_F(MainWindowTest, AfterTheBrowserProcessEndsTheWebViewIsMadeAgainAndCallsWork) {
  show_page();
  ASSERT_EQ(stand_in().page_says(call_text(2).c_str()), S_OK);  // still waiting when the browser goes

  ASSERT_EQ(stand_in().fail_process(webview2::kBrowserProcessExited), S_OK);
  // The calls still waited for are answered at once.
  EXPECT_EQ(control().posted, 2);
  EXPECT_EQ(last_posted(), R"({"id":2,"ok":false,"payload":"Duvovu could not finish this action."})");

  ASSERT_TRUE(serve_until([&] { return control().navigations == 2; }));
  EXPECT_EQ(control().environments, 2);
  EXPECT_EQ(control().controllers, 2);
  EXPECT_TRUE(window->message().empty());
  EXPECT_EQ(control().visible, 1);

  // The old page's late reply is dropped; the new page's calls are answered.
  window->answer(1, Json("late"));
  EXPECT_EQ(control().posted, 2);
  ASSERT_EQ(stand_in().page_says(call_text(3).c_str()), S_OK);
  ASSERT_EQ(calls.back(), 3u);
  window->answer(3, Json("fine"));
  EXPECT_EQ(last_posted(), R"({"id":3,"ok":true,"payload":"fine"})");
}

TEST_F(MainWindowTest, FailedCreationsAreTriedAgainAndOnlyThenReported) {
  struct Case {
    const char* what;
    int failing_controllers;
    HRESULT failure;
    int controllers;            // creations asked for in all
    std::string_view message;   // shown at the end, if any
  };
  const Case cases[] = {
      {"the first creation fails", 1, E_FAIL, 2, {}},
      {"all but the last fail", kAttempts - 1, E_FAIL, kAttempts, {}},
      {"every creation fails", 100, E_FAIL, kAttempts, webview2::kRuntimeFailed},
      {"the runtime refuses for good", 1, HRESULT_FROM_WIN32(ERROR_INVALID_STATE), 1, webview2::kRuntimeFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_window();
    control().failing_controllers = c.failing_controllers;
    control().controller_failure = c.failure;
    window->bring_forward();
    ASSERT_TRUE(serve_until([&] { return control().navigations == 1 || !window->message().empty(); }));
    serve_queued();  // nothing more is tried
    EXPECT_EQ(control().controllers, c.controllers);
    EXPECT_EQ(control().environments, c.controllers);
    EXPECT_EQ(platform::windows::to_utf8(window->message()).value_or(""), c.message);
    EXPECT_EQ(control().navigations, c.message.empty() ? 1 : 0);
    EXPECT_TRUE(::IsWindowVisible(window->handle()));
  }
}

TEST_F(MainWindowTest, AnEndedPageProcessIsReloadedOnceAndAnswersItsWaitingCalls) {
  show_page();
  ASSERT_EQ(stand_in().fail_process(webview2::kRenderProcessExited), S_OK);
  EXPECT_EQ(control().reloads, 1);
  EXPECT_EQ(last_posted(), R"({"id":1,"ok":false,"payload":"Duvovu could not finish this action."})");
  serve_queued();
  EXPECT_EQ(control().environments, 1) << "a reload is enough";

  // The reloaded page ends again before saying anything: the web view is
  // made again rather than reloaded in a loop.
  ASSERT_EQ(stand_in().fail_process(webview2::kRenderProcessExited), S_OK);
  EXPECT_EQ(control().reloads, 1);
  ASSERT_TRUE(serve_until([&] { return control().navigations == 2; }));
  EXPECT_EQ(control().environments, 2);
}

TEST_F(MainWindowTest, TheWebViewIsVisibleOnlyWhileTheWindowCanBeSeen) {
  show_page();
  const HWND handle = window->handle();
  struct Step {
    const char* what;
    std::function<void()> act;
    int visible;
  };
  const Step steps[] = {
      {"shown", [] {}, 1},
      {"minimised", [&] { ::ShowWindow(handle, SW_MINIMIZE); }, 0},
      {"restored", [&] { ::ShowWindow(handle, SW_RESTORE); }, 1},
      {"closed to the tray", [&] { ::SendMessageW(handle, WM_SYSCOMMAND, SC_CLOSE, 0); }, 0},
      {"shown again", [&] { window->bring_forward(); }, 1},
      {"hidden", [&] { ::ShowWindow(handle, SW_HIDE); }, 0},
      {"shown once more", [&] { ::ShowWindow(handle, SW_SHOW); }, 1},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    serve_queued();
    EXPECT_EQ(control().visible, step.visible);
  }
}

TEST_F(MainWindowTest, ActivatingTheWindowGivesThePageTheFocus) {
  show_page();
  for (UINT message : {WM_ACTIVATE, WM_SETFOCUS}) {
    const int before = control().focus_moves;
    ::SendMessageW(window->handle(), message, message == WM_ACTIVATE ? WA_ACTIVE : 0, 0);
    EXPECT_GT(control().focus_moves, before) << message;
  }
}

TEST_F(MainWindowTest, TheCloseButtonAndAltF4HideWhileAClosedHiddenWindowQuits) {
  const HWND handle = window->handle();
  struct Case {
    const char* what;
    bool shown;
    std::function<void()> close;
    bool visible_after;
    int exit_requests;
  };
  // Alt+F4 as the keyboard delivers it: F4 with the Alt key down.
  const LPARAM alt_down = static_cast<LPARAM>(KF_ALTDOWN) << 16;
  const Case cases[] = {
      {"the close button", true, [&] { ::SendMessageW(handle, WM_SYSCOMMAND, SC_CLOSE, 0); }, false, 0},
      {"Alt+F4", true, [&] { ::SendMessageW(handle, WM_SYSKEYDOWN, VK_F4, alt_down); }, false, 0},
      {"WM_CLOSE to the shown window", true, [&] { ::SendMessageW(handle, WM_CLOSE, 0, 0); }, false, 0},
      {"WM_CLOSE to the hidden window", false, [&] { ::PostMessageW(handle, WM_CLOSE, 0, 0); }, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    exit_requests = 0;
    ::ShowWindow(handle, c.shown ? SW_SHOW : SW_HIDE);
    c.close();
    serve_queued();
    EXPECT_EQ(::IsWindowVisible(handle) != FALSE, c.visible_after);
    EXPECT_EQ(exit_requests, c.exit_requests);
  }
}

}  // namespace
}  // namespace duvovu::shell::windows
