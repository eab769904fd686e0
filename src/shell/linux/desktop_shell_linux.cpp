#include "shell/linux/desktop_shell_linux.hpp"

#include <wx/dirdlg.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <asio/use_awaitable.hpp>

#include "shell/linux/end_dialog_linux.hpp"
#include "shell/linux/main_window_linux.hpp"
#include "shell/ui_thread.hpp"

namespace duvovu::shell {
namespace {

wxString wx_text(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

// The window a caller handle names, if it still exists (UI thread).
wxWindow* window_for(std::uintptr_t handle) {
  if (handle == 0) return nullptr;
  for (wxWindow* window : wxTopLevelWindows) {
    if (reinterpret_cast<std::uintptr_t>(window) == handle) return window;
  }
  return nullptr;
}

}  // namespace

// Registers a modal dialog for as long as it is shown, so a quit can end it.
class WxDesktopShell::OpenDialog {
 public:
  OpenDialog(WxDesktopShell& owner, wxDialog& dialog, bool native_message)
      : owner_(owner), dialog_(dialog), native_message_(native_message) {
    owner_.open_dialogs_.push_back(this);
  }
  ~OpenDialog() { std::erase(owner_.open_dialogs_, this); }
  OpenDialog(const OpenDialog&) = delete;
  OpenDialog& operator=(const OpenDialog&) = delete;

  void dismiss() {
    dismissed_ = true;
    end_dialog(dialog_, native_message_);
  }
  bool dismissed() const { return dismissed_; }

 private:
  WxDesktopShell& owner_;
  wxDialog& dialog_;
  bool native_message_;
  bool dismissed_ = false;
};

asio::awaitable<std::optional<std::string>> WxDesktopShell::page_url(const gateway::Caller& caller) {
  auto read_url = [handle = caller.window]() -> std::optional<std::string> {
    auto* window = dynamic_cast<MainWindow*>(window_for(handle));
    if (window == nullptr) return std::nullopt;
    return window->page_url();
  };
  co_return co_await async_run(ui_thread, std::move(read_url), asio::use_awaitable);
}

asio::awaitable<gateway::DialogAnswer> WxDesktopShell::confirm(gateway::ConfirmRequest request) {
  auto ask = [this, request = std::move(request)]() -> gateway::DialogAnswer {
    if (quitting()) return gateway::DialogAnswer::stopped;
    wxWindow* parent =
        request.parent == gateway::DialogParent::main_window ? find_main_window() : window_for(request.caller.window);
    // Cancel is the default button: a stray Enter must never approve.
    wxMessageDialog dialog(parent, wx_text(request.message), wx_text(request.title),
                           wxOK | wxCANCEL | wxCANCEL_DEFAULT | wxICON_WARNING);
    OpenDialog open(*this, dialog, true);
    const int answer = dialog.ShowModal();
    if (open.dismissed()) return gateway::DialogAnswer::stopped;
    return answer == wxID_OK ? gateway::DialogAnswer::ok : gateway::DialogAnswer::cancel;
  };
  co_return co_await async_run(ui_thread, std::move(ask), asio::use_awaitable);
}

asio::awaitable<gateway::FolderAnswer> WxDesktopShell::pick_folder(std::string title) {
  auto pick = [this, title = std::move(title)]() -> gateway::FolderAnswer {
    if (quitting()) return {};
    wxDirDialog dialog(find_main_window(), wx_text(title), wxEmptyString, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    OpenDialog open(*this, dialog, false);
    const int answer = dialog.ShowModal();
    if (open.dismissed()) return {};
    if (answer != wxID_OK) return {gateway::FolderAnswer::Kind::cancelled, {}, {}};
    // The file-name conversion keeps the path's bytes as the system has them.
    return {gateway::FolderAnswer::Kind::local_path, std::filesystem::path(dialog.GetPath().fn_str().data()), {}};
  };
  co_return co_await async_run(ui_thread, std::move(pick), asio::use_awaitable);
}

bool WxDesktopShell::close_dialogs() {
  for (OpenDialog* dialog : open_dialogs_) {
    if (!dialog->dismissed()) dialog->dismiss();
  }
  return open_dialogs_.empty();
}

}  // namespace duvovu::shell
