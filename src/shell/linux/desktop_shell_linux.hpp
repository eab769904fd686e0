#pragma once
// The gateway's calls into the desktop shell, done with wxWidgets on the UI
// thread: the caller's page URL, confirmation dialogs, the folder picker.
#include <atomic>
#include <functional>
#include <vector>

#include "gateway/services.hpp"

namespace duvovu::shell {

class WxDesktopShell final : public gateway::DesktopShell {
 public:
  // Once true, no new dialog is shown: its answer is "stopped".
  explicit WxDesktopShell(std::function<bool()> quitting) : quitting_(std::move(quitting)) {}

  asio::awaitable<std::optional<std::string>> page_url(const gateway::Caller& caller) override;
  bool has_main_window() override { return main_window_exists_.load(); }
  asio::awaitable<gateway::DialogAnswer> confirm(gateway::ConfirmRequest request) override;
  asio::awaitable<gateway::FolderAnswer> pick_folder(std::string title) override;

  // UI thread. Set when the main window has been created.
  void set_main_window_exists(bool exists) { main_window_exists_ = exists; }

  // UI thread. Ends every open dialog as unanswered (their callers see
  // "stopped"); true when none is open any more, so nested event loops are
  // gone and the main loop can end.
  bool close_dialogs();

 private:
  class OpenDialog;

  bool quitting() const { return quitting_ && quitting_(); }

  std::function<bool()> quitting_;
  std::atomic<bool> main_window_exists_ = false;
  std::vector<OpenDialog*> open_dialogs_;  // UI thread only
};

}  // namespace duvovu::shell
