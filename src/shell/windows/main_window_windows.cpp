#include "shell/windows/main_window_windows.hpp"

#include <dwmapi.h>

#include <algorithm>

#include "platform/process.hpp"
#include "platform/windows/win32_helpers_windows.hpp"
#include "shell/embedded_page.hpp"
#include "shell/windows/webview2_loader_windows.hpp"

namespace duvovu::shell::windows {
namespace {

using platform::windows::to_wide;

// The application icon in the program's resources (windows/app.rc).
constexpr int kIconResource = 1;
constexpr int kMessageMargin = 24;  // logical pixels around the native message

// A failed web view, posted to the window so it is torn down outside the
// runtime's callback; and the timer that makes it again after a back-off.
constexpr UINT kWebViewFailedMessage = WM_APP + 1;
constexpr UINT_PTR kRetryTimer = 1;
// The browser process ended under a page that was up.
constexpr HRESULT kBrowserGone = E_ABORT;

// DWMWA_USE_IMMERSIVE_DARK_MODE: 20 since Windows 10 20H1, 19 before it
// (mingw-w64's headers name neither).
constexpr DWORD kDarkTitleBar = 20;
constexpr DWORD kDarkTitleBarBefore20H1 = 19;

// The page's paper and ink (ui/theme.css), light and dark: a window shown
// before its page has drawn is already the page's colour, and the native
// message reads as part of it.
struct PageColours {
  COLORREF paper;
  COLORREF ink;
};
constexpr PageColours kLightPage{RGB(0xf6, 0xfa, 0xf8), RGB(0x0d, 0x26, 0x1e)};
constexpr PageColours kDarkPage{RGB(0x09, 0x12, 0x0f), RGB(0xec, 0xfd, 0xf5)};

// The system's light or dark setting for apps, which the page follows.
bool apps_are_dark() {
  DWORD light = 1;
  DWORD bytes = sizeof light;
  return ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &bytes) == ERROR_SUCCESS &&
         light == 0;
}

// The page's colours as the setting was when the window was first made (the
// window's brush is made once).
const PageColours& page_colours() {
  static const PageColours colours = apps_are_dark() ? kDarkPage : kLightPage;
  return colours;
}

// Until the page first draws, the web view paints its default background,
// white unless told otherwise; the window's own colour instead, so showing
// the window never flashes. A runtime without the setting keeps white.
void paint_view_like_window(webview2::Controller& controller) {
  ComPtr<webview2::Controller2> settable;
  if (FAILED(controller.QueryInterface(webview2::kIidController2, reinterpret_cast<void**>(settable.put()))) ||
      !settable) {
    return;
  }
  const COLORREF paper = page_colours().paper;
  settable->put_DefaultBackgroundColor({0xff, GetRValue(paper), GetGValue(paper), GetBValue(paper)});
}

// The outer size that gives `inner` logical pixels of client area at `dpi`.
SIZE outer_size(HWND window, SIZE inner, UINT dpi) {
  RECT rect{0, 0, MulDiv(inner.cx, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
            MulDiv(inner.cy, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
  const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
  ::AdjustWindowRectExForDpi(&rect, style, FALSE, ex_style, dpi);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

HICON application_icon(int size) {
  return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                         size, size, LR_DEFAULTCOLOR | LR_SHARED));
}

bool register_class() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = &DefWindowProcW;  // replaced per window in create()
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
  // Kept for the life of the process, as the class is.
  window_class.hbrBackground = ::CreateSolidBrush(page_colours().paper);
  window_class.hIcon = application_icon(::GetSystemMetrics(SM_CXICON));
  window_class.hIconSm = application_icon(::GetSystemMetrics(SM_CXSMICON));
  window_class.lpszClassName = kMainWindowClass;
  return ::RegisterClassExW(&window_class) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

MainWindow::MainWindow(Events events, WebViewRetries retries)
    : events_(std::move(events)), retries_(retries), self_(std::make_shared<MainWindow*>(this)) {}

Result<std::unique_ptr<MainWindow>> MainWindow::create(Events events, WebViewRetries retries) {
  if (!register_class()) return fail("the main window's class could not be registered");
  std::unique_ptr<MainWindow> main(new MainWindow(std::move(events), retries));
  // Created hidden at a provisional size; the DPI of the monitor it lands on
  // is known only once it exists.
  HWND window = ::CreateWindowExW(0, kMainWindowClass, kMainWindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, kInnerSize.cx, kInnerSize.cy, nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return fail("the main window could not be created");
  main->window_ = window;
  ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(main.get()));
  ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainWindow::procedure));
  const SIZE outer = outer_size(window, kInnerSize, ::GetDpiForWindow(window));
  ::SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  main->follow_theme();
  return main;
}

MainWindow::~MainWindow() {
  *self_ = nullptr;
  discard_web_view();
  if (window_ != nullptr) {
    ::KillTimer(window_, kRetryTimer);
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
  if (message_font_ != nullptr) ::DeleteObject(message_font_);
}

void MainWindow::bring_forward() {
  load_page();
  ::ShowWindow(window_, SW_SHOW);
  if (::IsIconic(window_)) ::ShowWindow(window_, SW_RESTORE);
  ::SetForegroundWindow(window_);
  if (controller_) controller_->MoveFocus(0);  // programmatic focus into the page
}

void MainWindow::answer(std::uint64_t id, const Result<Json>& reply) {
  if (page_) page_->answer(id, reply);
}

void MainWindow::load_page() {
  if (page_started_) return;
  page_started_ = true;
  start_web_view();
}

void MainWindow::start_web_view() {
  const std::uint64_t attempt = ++attempt_;
  auto folder = webview2::user_data_folder();
  auto executable = platform::own_executable();
  if (!folder || !executable) {
    show_message(webview2::kRuntimeFailed);
    return;
  }
  auto self = self_;
  auto handler = make_handler<webview2::EnvironmentCompletedHandler, HRESULT, webview2::Environment*>(
      webview2::kIidEnvironmentCompletedHandler, [self, attempt](HRESULT result, webview2::Environment* environment) {
        if (*self != nullptr) (*self)->on_environment(attempt, result, environment);
        return S_OK;
      });
  if (auto started = webview2::create_environment(*executable, *folder, handler.get()); !started) {
    // Nothing to try again without a runtime; anything else may pass.
    if (started.error() == webview2::RuntimeFailure::missing) {
      show_message(webview2::shown_text(started.error()));
    } else {
      web_view_failed(E_FAIL);
    }
  }
}

void MainWindow::on_environment(std::uint64_t attempt, HRESULT result, webview2::Environment* environment) {
  if (attempt != attempt_) return;
  if (FAILED(result) || environment == nullptr) {
    web_view_failed(FAILED(result) ? result : E_FAIL);
    return;
  }
  environment_ = ComPtr<webview2::Environment>::share(environment);
  auto self = self_;
  auto handler = make_handler<webview2::ControllerCompletedHandler, HRESULT, webview2::Controller*>(
      webview2::kIidControllerCompletedHandler, [self, attempt](HRESULT result, webview2::Controller* controller) {
        if (*self != nullptr) (*self)->on_controller(attempt, result, controller);
        return S_OK;
      });
  if (const HRESULT asked = environment_->CreateCoreWebView2Controller(window_, handler.get()); FAILED(asked)) {
    web_view_failed(asked);
  }
}

void MainWindow::on_controller(std::uint64_t attempt, HRESULT result, webview2::Controller* controller) {
  if (attempt != attempt_) return;
  ComPtr<webview2::WebView> view;
  if (FAILED(result) || controller == nullptr || FAILED(controller->get_CoreWebView2(view.put())) || !view) {
    web_view_failed(FAILED(result) ? result : E_FAIL);
    return;
  }
  controller_ = ComPtr<webview2::Controller>::share(controller);
  paint_view_like_window(*controller);
  fit_content();
  follow_visibility();
  auto self = self_;
  auto page = PageHost::attach(
      *environment_.get(), *view.get(), [](std::string_view path) { return serve_page_file(path); },
      [self](PageCall call) {
        if (*self == nullptr) return;
        // The page is up and speaking: a later failure has all its tries again.
        (*self)->failures_ = 0;
        (*self)->events_.page_call(std::move(call));
      },
      [self, attempt] {
        if (*self != nullptr && attempt == (*self)->attempt_) (*self)->web_view_failed(kBrowserGone);
      },
      retries_.page);
  if (!page) {
    web_view_failed(E_FAIL);
    return;
  }
  page_ = std::move(*page);
}

void MainWindow::web_view_failed(HRESULT result) {
  // Once per try: a try may fail both in its callback and in what called it.
  if (failed_attempt_ == attempt_) return;
  failed_attempt_ = attempt_;
  ::PostMessageW(window_, kWebViewFailedMessage, static_cast<WPARAM>(result), 0);
}

void MainWindow::retry_web_view(HRESULT result) {
  discard_web_view();
  // The runtime says this window or data folder is in use in a way another
  // try cannot change.
  if (result == HRESULT_FROM_WIN32(ERROR_INVALID_STATE) || ++failures_ >= retries_.attempts) {
    show_message(webview2::kRuntimeFailed);
    return;
  }
  const auto delay = retries_.first_delay * (1 << std::min(failures_ - 1, 10));
  ::SetTimer(window_, kRetryTimer, static_cast<UINT>(delay.count()), nullptr);
}

void MainWindow::discard_web_view() {
  page_.reset();
  if (controller_) {
    controller_->Close();
    controller_.reset();
  }
  environment_.reset();
  view_visible_.reset();
}

void MainWindow::follow_visibility() {
  if (!controller_) return;
  const bool visible = ::IsWindowVisible(window_) != FALSE && ::IsIconic(window_) == FALSE;
  if (view_visible_ == visible) return;
  view_visible_ = visible;
  controller_->put_IsVisible(visible ? TRUE : FALSE);
}

void MainWindow::follow_theme() {
  const BOOL dark = apps_are_dark() ? TRUE : FALSE;
  if (FAILED(::DwmSetWindowAttribute(window_, kDarkTitleBar, &dark, sizeof dark))) {
    ::DwmSetWindowAttribute(window_, kDarkTitleBarBefore20H1, &dark, sizeof dark);
  }
}

void MainWindow::show_message(std::string_view text) {
  discard_web_view();
  message_text_ = to_wide(text).value_or(L"");
  if (message_label_ == nullptr) {
    message_label_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 0, 0, 0, window_,
                                       nullptr, ::GetModuleHandleW(nullptr), nullptr);
  }
  ::SetWindowTextW(message_label_, message_text_.c_str());
  fit_content();
}

void MainWindow::fit_content() {
  RECT client{};
  ::GetClientRect(window_, &client);
  if (controller_) controller_->put_Bounds(client);
  if (message_label_ == nullptr) return;

  const UINT dpi = ::GetDpiForWindow(window_);
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (::SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
    if (message_font_ != nullptr) ::DeleteObject(message_font_);
    message_font_ = ::CreateFontIndirectW(&metrics.lfMessageFont);
    ::SendMessageW(message_label_, WM_SETFONT, reinterpret_cast<WPARAM>(message_font_), TRUE);
  }
  const int margin = MulDiv(kMessageMargin, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
  ::MoveWindow(message_label_, margin, margin, std::max(0L, client.right - 2 * margin),
               std::max(0L, client.bottom - 2 * margin), TRUE);
}

// Windows ends the session once we return from WM_ENDSESSION, and may end the
// process then. So the quit that WM_QUERYENDSESSION started runs to its end
// here, with the message loop still serving it, until the host says it is
// over (or its WM_QUIT comes first).
void MainWindow::hold_session_end() {
  MSG message;
  while (!quit_finished_) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      ::PostQuitMessage(static_cast<int>(message.wParam));  // for the main loop, which ends next
      break;
    }
    if (got < 0) break;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  ::ShutdownBlockReasonDestroy(window_);
}

LRESULT CALLBACK MainWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* main = reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (main == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
  return main->handle_message(message, wparam, lparam);
}

LRESULT MainWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SYSCOMMAND:
      // The close button and Alt+F4: the window only goes out of sight.
      if ((wparam & 0xFFF0) == SC_CLOSE) {
        ::ShowWindow(window_, SW_HIDE);
        return 0;
      }
      return ::DefWindowProcW(window_, message, wparam, lparam);
    case WM_CLOSE:
      // Not from the close button (that is handled above). A shown window
      // only hides; a hidden one is asked by a program that wants us to end
      // (taskkill, the Restart Manager): the quit.
      if (::IsWindowVisible(window_)) {
        ::ShowWindow(window_, SW_HIDE);
      } else if (events_.exit_requested) {
        events_.exit_requested();
      }
      return 0;
    case WM_WINDOWPOSCHANGED: {
      // Hidden, minimised, shown or restored: the web view renders only
      // while it can be seen.
      const LRESULT result = ::DefWindowProcW(window_, message, wparam, lparam);
      follow_visibility();
      return result;
    }
    case WM_ACTIVATE: {
      const LRESULT result = ::DefWindowProcW(window_, message, wparam, lparam);
      if (LOWORD(wparam) != WA_INACTIVE && controller_ && !::IsIconic(window_)) controller_->MoveFocus(0);
      return result;
    }
    case WM_SETFOCUS:
      // Back to the page, where the keyboard was (0: programmatic).
      if (controller_) controller_->MoveFocus(0);
      return 0;
    case WM_SETTINGCHANGE:
      if (lparam != 0 && std::wstring_view(reinterpret_cast<const wchar_t*>(lparam)) == L"ImmersiveColorSet") {
        follow_theme();
      }
      return ::DefWindowProcW(window_, message, wparam, lparam);
    case kWebViewFailedMessage:
      retry_web_view(static_cast<HRESULT>(wparam));
      return 0;
    case WM_TIMER:
      if (wparam != kRetryTimer) return ::DefWindowProcW(window_, message, wparam, lparam);
      ::KillTimer(window_, kRetryTimer);
      start_web_view();
      return 0;
    case WM_GETMINMAXINFO: {
      const SIZE minimum = outer_size(window_, kMinimumInnerSize, ::GetDpiForWindow(window_));
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize = {minimum.cx, minimum.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      fit_content();
      return 0;
    }
    case WM_SIZE:
      fit_content();
      return 0;
    case WM_CTLCOLORSTATIC: {
      // The native message on the page's own background.
      const auto dc = reinterpret_cast<HDC>(wparam);
      ::SetTextColor(dc, page_colours().ink);
      ::SetBkColor(dc, page_colours().paper);
      return static_cast<LRESULT>(::GetClassLongPtrW(window_, GCLP_HBRBACKGROUND));
    }
    case WM_MOVE:
      if (controller_) controller_->NotifyParentWindowPositionChanged();
      return 0;
    case WM_QUERYENDSESSION:
      // The quit starts now; the session may end, but only once it is done.
      ::ShutdownBlockReasonCreate(window_, kShutdownBlockReason);
      if (events_.exit_requested) events_.exit_requested();
      return TRUE;
    case WM_ENDSESSION:
      if (wparam != FALSE) hold_session_end();
      return 0;
    default:
      return ::DefWindowProcW(window_, message, wparam, lparam);
  }
}

}  // namespace duvovu::shell::windows
