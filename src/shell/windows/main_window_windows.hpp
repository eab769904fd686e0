#pragma once
// The one window on Windows, labelled "main": 1040 × 790 logical pixels
// (client area), at least 650 × 560, per-monitor DPI aware, created hidden;
// its close button (and Alt+F4) hides it. Its title bar is dark while
// Windows is set to dark apps. It hosts the page in a WebView2 web view, made
// only when the page is first asked for: a host that stays in the
// notification area loads no runtime and starts no browser process. The web
// view is told when the window is out of sight (hidden or minimised), so it
// renders nothing then, and it gets the keyboard focus when the window does.
//
// When the runtime fails (the environment or the controller cannot be made,
// or the browser process ends) the web view is made again after a short
// back-off, a few times; the window stays as it is meanwhile. A short native
// message takes the page's place only when no runtime is installed, or when
// every try failed; the host keeps running in the notification area.
// Whatever fails inside a runtime callback is torn down later, from the
// window's own message, never inside that callback.
//
// It is also the top-level window Windows asks when the session ends: the
// end is let through only once the host's quit has finished, with a
// shutdown block reason shown meanwhile. A WM_CLOSE that reaches it while
// hidden (taskkill, an installer through the Restart Manager) is a request
// to end as well. UI thread only.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "shell/windows/page_host_windows.hpp"

namespace duvovu::shell::windows {

inline constexpr const char* kMainWindowLabel = "main";
// The window class: the application identifier, as the Linux window's class.
inline constexpr const wchar_t* kMainWindowClass = L"com.quenrich.corvanta.bridge";
inline constexpr const wchar_t* kMainWindowTitle = L"Corvanta Duvovu";
// Logical pixels (96 DPI); scaled for the monitor the window is on.
inline constexpr SIZE kInnerSize{1040, 790};
inline constexpr SIZE kMinimumInnerSize{650, 560};
// Shown by Windows beside our name while we hold the session's end.
inline constexpr const wchar_t* kShutdownBlockReason = L"Corvanta Duvovu is stopping its agent.";

// How often and how soon the web view is made again after a failure.
struct WebViewRetries {
  int attempts = 4;                            // the first one included
  std::chrono::milliseconds first_delay{500};  // doubled for each retry
  PageHostLimits page;
};

class MainWindow {
 public:
  struct Events {
    // A call the page made; answer it through answer().
    PageHost::Calls page_call;
    // Windows or another program asks us to end (the session ends, the
    // Restart Manager closes us, WM_CLOSE to the hidden window): the quit.
    std::function<void()> exit_requested;
  };

  // Creates the window hidden, without its page.
  static Result<std::unique_ptr<MainWindow>> create(Events events, WebViewRetries retries = {});
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  HWND handle() const { return window_; }

  // Starts making the web view and loading the page, once; later calls do
  // nothing.
  void load_page();

  // Loads the page if that has not begun, then shows the window, restores
  // it if minimised and brings it to the front; each step is tried even when
  // an earlier one did nothing.
  void bring_forward();

  // Settles the page's call `id`; dropped when the page is gone.
  void answer(std::uint64_t id, const Result<Json>& reply);

  // The native message in place of the page, if one is shown.
  const std::wstring& message() const { return message_text_; }

  // The host's quit is over (its agent has been ended): a session's end held
  // meanwhile is let go, and one that comes later passes at once. What is
  // left (dialogs that unwind, the tear-down) needs no held session; a modal
  // loop beneath the hold can unwind only once the hold has returned, and a
  // session's end that comes during the tear-down finds no WM_QUIT left to
  // wait for.
  void quit_finished() { quit_finished_ = true; }

 private:
  MainWindow(Events events, WebViewRetries retries);
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  void start_web_view();
  void on_environment(std::uint64_t attempt, HRESULT result, webview2::Environment* environment);
  void on_controller(std::uint64_t attempt, HRESULT result, webview2::Controller* controller);
  // The web view failed: torn down and made again later (posted, so never
  // inside the runtime's own callback).
  void web_view_failed(HRESULT result);
  void retry_web_view(HRESULT result);
  void discard_web_view();
  void show_message(std::string_view text);
  void fit_content();
  void follow_visibility();
  void follow_theme();
  void hold_session_end();

  Events events_;
  WebViewRetries retries_;
  HWND window_ = nullptr;
  HWND message_label_ = nullptr;
  HFONT message_font_ = nullptr;
  std::wstring message_text_;
  bool page_started_ = false;
  bool quit_finished_ = false;
  // Tries that failed in a row; back to none once the page has made a call.
  int failures_ = 0;
  // Counts the tries; completions of an earlier one are ignored.
  std::uint64_t attempt_ = 0;
  std::uint64_t failed_attempt_ = 0;
  // What the web view was last told, so it is told only of changes.
  std::optional<bool> view_visible_;
  ComPtr<webview2::Environment> environment_;
  ComPtr<webview2::Controller> controller_;
  std::unique_ptr<PageHost> page_;
  // Completion handlers find us through this; cleared when we go.
  std::shared_ptr<MainWindow*> self_;
};

}  // namespace duvovu::shell::windows
