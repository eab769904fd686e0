#pragma once
// The one window on Windows, labelled "main": 1040 × 790 logical pixels
// (client area), at least 650 × 560, per-monitor DPI aware, created hidden;
// closing it hides it. It hosts the page in a WebView2 web view, made only
// when the page is first asked for: a host that stays in the notification
// area loads no runtime and starts no browser process. Without a usable
// runtime it shows a short native message instead and the host keeps
// running in the notification area.
//
// It is also the top-level window Windows asks when the session ends: the
// end is let through only once the host's quit has finished (the message
// loop sees WM_QUIT), with a shutdown block reason shown meanwhile.
// UI thread only.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "shell/windows/page_host.hpp"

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

class MainWindow {
 public:
  struct Events {
    // A call the page made; answer it through answer().
    PageHost::Calls page_call;
    // Windows asks to end the session: an exit request.
    std::function<void()> exit_requested;
  };

  // Creates the window hidden, without its page.
  static Result<std::unique_ptr<MainWindow>> create(Events events);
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

 private:
  explicit MainWindow(Events events);
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  void on_environment(HRESULT result, webview2::Environment* environment);
  void on_controller(HRESULT result, webview2::Controller* controller);
  void show_message(std::string_view text);
  void fit_content();
  void hold_session_end();

  Events events_;
  HWND window_ = nullptr;
  HWND message_label_ = nullptr;
  HFONT message_font_ = nullptr;
  std::wstring message_text_;
  bool page_started_ = false;
  ComPtr<webview2::Environment> environment_;
  ComPtr<webview2::Controller> controller_;
  std::unique_ptr<PageHost> page_;
  // Completion handlers find us through this; cleared when we go.
  std::shared_ptr<MainWindow*> self_;
};

}  // namespace duvovu::shell::windows
