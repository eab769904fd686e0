#include "shell/linux/main_window_linux.hpp"

#include <wx/iconbndl.h>

#include <cstdio>

#include "core/app_identity.hpp"

namespace duvovu::shell {
namespace {

const wxSize kInnerSize(1040, 790);
const wxSize kMinimumInnerSize(650, 560);
// A page that takes longer than this to load is shown while it loads.
constexpr int kPageLoadWaitMs = 1500;

wxString wx_text(std::string_view text) { return wxString::FromUTF8(text.data(), text.size()); }

}  // namespace

MainWindow::MainWindow()
    : wxFrame(nullptr, wxID_ANY, wx_text(kProductName), wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE,
              kMainWindowLabel) {}

Result<MainWindow*> MainWindow::create(const wxIconBundle& icons, MessageHandler on_message) {
  auto* window = new MainWindow();
  auto built = window->build(icons, std::move(on_message));
  if (!built) {
    window->Destroy();
    return fail(built.error());
  }
  return window;
}

Status MainWindow::build(const wxIconBundle& icons, MessageHandler on_message) {
  on_message_ = std::move(on_message);
  SetIcons(icons);
  // A host without its web view cannot show its page: that stops the start,
  // whether or not the window is shown then.
  if (auto found = find_page_view_module(); !found) return found;

  Bind(wxEVT_CLOSE_WINDOW, &MainWindow::on_close, this);
  load_wait_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { page_ready(); });
  SetClientSize(kInnerSize);
  SetMinClientSize(kMinimumInnerSize);
  return {};
}

Status MainWindow::create_web_view() {
  auto page = make_page_view(*this, {[this](std::string message) {
                                       if (on_message_) on_message_(std::move(message));
                                     },
                                     [this] { page_ready(); }});
  if (!page) return fail(page.error());
  page_ = std::move(*page);
  // The frame was sized before the view existed; the view takes its client area.
  SendSizeEvent();
  return {};
}

void MainWindow::bring_forward(bool wait_for_page) {
  if (show_when_loaded_) return;  // the first show is on its way
  if (page_ == nullptr) {
    if (auto made = create_web_view(); !made) {
      // Nothing the person can do about it here; the window still opens.
      std::fprintf(stderr, "Corvanta Duvovu: %s\n", made.error().c_str());
    } else if (wait_for_page) {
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
  if (page_ != nullptr) page_->window().SetFocus();
}

std::optional<std::string> MainWindow::page_url() const {
  if (page_ == nullptr) return std::nullopt;
  return page_->url();
}

void MainWindow::run_in_page(const std::string& script) {
  if (page_ != nullptr) page_->run_script(script);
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

MainWindow* find_main_window() {
  return dynamic_cast<MainWindow*>(wxWindow::FindWindowByName(kMainWindowLabel));
}

}  // namespace duvovu::shell
