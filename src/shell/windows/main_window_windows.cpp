#include "shell/windows/main_window_windows.hpp"

#include <algorithm>

#include "platform/process.hpp"
#include "platform/windows/win_support.hpp"
#include "shell/embedded_page.hpp"
#include "shell/windows/webview2_loader.hpp"

namespace duvovu::shell::windows {
namespace {

using platform::windows::to_wide;

// The application icon in the program's resources (windows/app.rc).
constexpr int kIconResource = 1;
constexpr int kMessageMargin = 24;  // logical pixels around the native message

// The page's paper and ink (ui/theme.css), light and dark: a window shown
// before its page has drawn is already the page's colour, and the native
// message reads as part of it.
struct PageColours {
  COLORREF paper;
  COLORREF ink;
};
constexpr PageColours kLightPage{RGB(0xf6, 0xfa, 0xf8), RGB(0x0d, 0x26, 0x1e)};
constexpr PageColours kDarkPage{RGB(0x09, 0x12, 0x0f), RGB(0xec, 0xfd, 0xf5)};

// The page follows the system's light or dark setting for apps, as it was
// when the window was first made (the window's brush is made once).
const PageColours& page_colours() {
  static const PageColours colours = [] {
    DWORD light = 1;
    DWORD bytes = sizeof light;
    const bool dark =
        ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                       L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &bytes) == ERROR_SUCCESS &&
        light == 0;
    return dark ? kDarkPage : kLightPage;
  }();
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

MainWindow::MainWindow(Events events) : events_(std::move(events)), self_(std::make_shared<MainWindow*>(this)) {}

Result<std::unique_ptr<MainWindow>> MainWindow::create(Events events) {
  if (!register_class()) return fail("the main window's class could not be registered");
  std::unique_ptr<MainWindow> main(new MainWindow(std::move(events)));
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
  return main;
}

MainWindow::~MainWindow() {
  *self_ = nullptr;
  page_.reset();
  if (controller_) controller_->Close();
  if (window_ != nullptr) {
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
  auto folder = webview2::user_data_folder();
  auto executable = platform::own_executable();
  if (!folder || !executable) {
    show_message(webview2::kRuntimeFailed);
    return;
  }
  auto self = self_;
  auto handler = make_handler<webview2::EnvironmentCompletedHandler, HRESULT, webview2::Environment*>(
      webview2::kIidEnvironmentCompletedHandler, [self](HRESULT result, webview2::Environment* environment) {
        if (*self != nullptr) (*self)->on_environment(result, environment);
        return S_OK;
      });
  if (auto started = webview2::create_environment(executable->parent_path(), *folder, handler.get()); !started) {
    show_message(started.error());
  }
}

void MainWindow::on_environment(HRESULT result, webview2::Environment* environment) {
  if (FAILED(result) || environment == nullptr) {
    show_message(webview2::kRuntimeFailed);
    return;
  }
  environment_ = ComPtr<webview2::Environment>::share(environment);
  auto self = self_;
  auto handler = make_handler<webview2::ControllerCompletedHandler, HRESULT, webview2::Controller*>(
      webview2::kIidControllerCompletedHandler, [self](HRESULT result, webview2::Controller* controller) {
        if (*self != nullptr) (*self)->on_controller(result, controller);
        return S_OK;
      });
  if (FAILED(environment_->CreateCoreWebView2Controller(window_, handler.get()))) {
    show_message(webview2::kRuntimeFailed);
  }
}

void MainWindow::on_controller(HRESULT result, webview2::Controller* controller) {
  ComPtr<webview2::WebView> view;
  if (FAILED(result) || controller == nullptr || FAILED(controller->get_CoreWebView2(view.put())) || !view) {
    show_message(webview2::kRuntimeFailed);
    return;
  }
  controller_ = ComPtr<webview2::Controller>::share(controller);
  paint_view_like_window(*controller);
  fit_content();
  auto self = self_;
  auto page = PageHost::attach(
      *environment_.get(), *view.get(), [](std::string_view path) { return serve_page_file(path); }, events_.page_call,
      [self] {
        if (*self != nullptr) (*self)->show_message(webview2::kRuntimeFailed);
      });
  if (!page) {
    show_message(webview2::kRuntimeFailed);
    return;
  }
  page_ = std::move(*page);
}

void MainWindow::show_message(std::string_view text) {
  page_.reset();
  if (controller_) {
    controller_->Close();
    controller_.reset();
  }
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
// here, with the message loop still serving it, until it posts WM_QUIT.
void MainWindow::hold_session_end() {
  MSG message;
  for (;;) {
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
    case WM_CLOSE:
      // Closing never ends the host: the window only goes out of sight.
      ::ShowWindow(window_, SW_HIDE);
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
