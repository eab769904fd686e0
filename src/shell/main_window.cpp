#include "shell/main_window.hpp"

#include <wx/iconbndl.h>
#include <wx/webview.h>

#include <cstdio>

#include "core/app_identity.hpp"
#include "core/startup_trace.hpp"
#include "shell/embedded_page.hpp"
#include "shell/page_ipc.hpp"
#include "shell/web_view_platform.hpp"

namespace duvovu::shell {
namespace {

const wxSize kInnerSize(1040, 790);
const wxSize kMinimumInnerSize(650, 560);
// A page that takes longer than this to load is shown while it loads.
constexpr int kPageLoadWaitMs = 1500;

wxString wx_text(std::string_view text) { return wxString::FromUTF8(text.data(), text.size()); }

bool is_page_url(const wxString& url) { return url.StartsWith(wx_text(kPageScheme) + ":"); }

}  // namespace

MainWindow::MainWindow()
    : wxFrame(nullptr, wxID_ANY, wx_text(kProductName), wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE,
              kMainWindowLabel) {}

Result<MainWindow*> MainWindow::create(const wxIconBundle& icons, MessageHandler on_message, bool load_page) {
  auto* window = new MainWindow();
  auto built = window->build(icons, std::move(on_message));
  if (built && load_page) built = window->create_web_view();
  if (!built) {
    window->Destroy();
    return fail(built.error());
  }
  return window;
}

Status MainWindow::build(const wxIconBundle& icons, MessageHandler on_message) {
  on_message_ = std::move(on_message);
  SetIcons(icons);
  // A host without a web engine cannot show its page: that stops the start,
  // whether or not the window is shown then.
  if (!wxWebView::IsBackendAvailable(wxWebViewBackendDefault)) return fail("the web view is not available");

  Bind(wxEVT_CLOSE_WINDOW, &MainWindow::on_close, this);
  load_wait_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { page_ready(); });
  SetClientSize(kInnerSize);
  SetMinClientSize(kMinimumInnerSize);
  return {};
}

Status MainWindow::create_web_view() {
  trace_point("web view creating");
  web_view_ = wxWebView::New(this, wxID_ANY, wxWebViewDefaultURLStr);
  if (web_view_ == nullptr) return fail("the web view is not available");
  trace_point("web view created");
  if (auto prepared = prepare_web_view(*web_view_); !prepared) return prepared;
  web_view_->EnableContextMenu(false);
  web_view_->EnableAccessToDevTools(false);
  auto connected = connect_page_messages(*web_view_, [this](std::string message) {
    if (on_message_) on_message_(std::move(message));
  });
  if (!connected) return connected;
  if (!web_view_->AddUserScript(wx_text(ipc_script(page_channel_expression())), wxWEBVIEW_INJECT_AT_DOCUMENT_START))
    return fail("the web view cannot inject the page's IPC script");

  web_view_->Bind(wxEVT_WEBVIEW_NAVIGATING, &MainWindow::on_navigating, this);
  web_view_->Bind(wxEVT_WEBVIEW_LOADED, [this](wxWebViewEvent& event) {
    trace_point("page loaded");
    page_ready();
    event.Skip();
  });
  web_view_->Bind(wxEVT_WEBVIEW_ERROR, [this](wxWebViewEvent& event) {
    page_ready();
    event.Skip();
  });
  // The frame was sized before the view existed; the view takes its client area.
  SendSizeEvent();
  web_view_->LoadURL(wx_text(kPageUrl));
  return {};
}

void MainWindow::bring_forward() {
  if (show_when_loaded_) return;  // the first show is on its way
  if (web_view_ == nullptr) {
    if (auto made = create_web_view(); !made) {
      // Nothing the person can do about it here; the window still opens.
      std::fprintf(stderr, "Corvanta Duvovu: %s\n", made.error().c_str());
    } else {
      show_when_loaded_ = true;
      load_wait_.StartOnce(kPageLoadWaitMs);
      return;
    }
  }
  show_in_front();
}

void MainWindow::page_ready() {
  load_wait_.Stop();
  if (!show_when_loaded_) return;
  show_when_loaded_ = false;
  show_in_front();
}

void MainWindow::show_in_front() {
  Show(true);
  if (IsIconized()) Iconize(false);
  Raise();
  if (web_view_ != nullptr) web_view_->SetFocus();
}

std::optional<std::string> MainWindow::page_url() const {
  if (web_view_ == nullptr) return std::nullopt;
  wxString url = web_view_->GetCurrentURL();
  if (url.empty()) return std::nullopt;
  auto utf8 = url.utf8_str();
  return std::string(utf8.data(), utf8.length());
}

void MainWindow::run_in_page(const std::string& script) {
  if (web_view_ != nullptr) run_page_script(*web_view_, script);
}

void MainWindow::on_close(wxCloseEvent& event) {
  // Closing only hides: the host lives on in the tray.
  if (event.CanVeto()) {
    event.Veto();
    Hide();
    return;
  }
  event.Skip();
}

void MainWindow::on_navigating(wxWebViewEvent& event) {
  // The window shows our page and nothing else; a link or a dropped file
  // must not replace it.
  if (!is_page_url(event.GetURL())) event.Veto();
}

MainWindow* find_main_window() {
  return dynamic_cast<MainWindow*>(wxWindow::FindWindowByName(kMainWindowLabel));
}

}  // namespace duvovu::shell
