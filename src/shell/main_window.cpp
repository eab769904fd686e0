#include "shell/main_window.hpp"

#include <wx/iconbndl.h>
#include <wx/webview.h>

#include "core/app_identity.hpp"
#include "shell/embedded_page.hpp"
#include "shell/page_ipc.hpp"
#include "shell/web_view_platform.hpp"

namespace duvovu::shell {
namespace {

const wxSize kInnerSize(1040, 790);
const wxSize kMinimumInnerSize(650, 560);

wxString wx_text(std::string_view text) { return wxString::FromUTF8(text.data(), text.size()); }

bool is_page_url(const wxString& url) { return url.StartsWith(wx_text(kPageScheme) + ":"); }

}  // namespace

MainWindow::MainWindow()
    : wxFrame(nullptr, wxID_ANY, wx_text(kProductName), wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE,
              kMainWindowLabel) {}

Result<MainWindow*> MainWindow::create(const wxIconBundle& icons, MessageHandler on_message) {
  auto* window = new MainWindow();
  if (auto built = window->build(icons, std::move(on_message)); !built) {
    window->Destroy();
    return fail(built.error());
  }
  return window;
}

Status MainWindow::build(const wxIconBundle& icons, MessageHandler on_message) {
  on_message_ = std::move(on_message);
  SetIcons(icons);

  prepare_web_engine();
  web_view_ = wxWebView::New(this, wxID_ANY, wxWebViewDefaultURLStr);
  if (web_view_ == nullptr) return fail("the web view is not available");
  if (auto prepared = prepare_web_view(*web_view_); !prepared) return prepared;
  web_view_->EnableContextMenu(false);
  web_view_->EnableAccessToDevTools(false);
  auto connected = connect_page_messages(*web_view_, [this](std::string message) {
    if (on_message_) on_message_(std::move(message));
  });
  if (!connected) return connected;
  if (!web_view_->AddUserScript(wx_text(ipc_script(page_channel_expression())), wxWEBVIEW_INJECT_AT_DOCUMENT_START))
    return fail("the web view cannot inject the page's IPC script");

  Bind(wxEVT_CLOSE_WINDOW, &MainWindow::on_close, this);
  web_view_->Bind(wxEVT_WEBVIEW_NAVIGATING, &MainWindow::on_navigating, this);

  SetClientSize(kInnerSize);
  SetMinClientSize(kMinimumInnerSize);
  web_view_->LoadURL(wx_text(kPageUrl));
  return {};
}

void MainWindow::bring_forward() {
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
