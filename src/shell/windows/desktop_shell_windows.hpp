#pragma once
// The gateway's calls into the desktop shell on Windows: confirmations as
// task dialogs and the folder picker over the main window, both on the UI
// thread.
//
// The caller's page URL is the one the page host saw when the call arrived;
// calls reach the gateway with it through services_for_call().
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gateway/services.hpp"

namespace duvovu::shell::windows {

class WindowsDesktopShell final : public gateway::DesktopShell {
 public:
  // Once true, no new dialog is shown: its answer is "stopped".
  explicit WindowsDesktopShell(std::function<bool()> quitting) : quitting_(std::move(quitting)) {}

  // Without a call's own URL there is nothing to vouch for: no URL.
  asio::awaitable<std::optional<std::string>> page_url(const gateway::Caller& caller) override;
  bool has_main_window() override { return main_window_.load() != nullptr; }
  asio::awaitable<gateway::DialogAnswer> confirm(gateway::ConfirmRequest request) override;
  asio::awaitable<gateway::FolderAnswer> pick_folder(std::string title) override;

  // UI thread. The window dialogs are shown over; null when there is none.
  void set_main_window(HWND window) { main_window_ = window; }

  // UI thread. Ends every open dialog (their callers see "stopped"); true
  // when none is open any more, so no modal loop is left and the main loop
  // can end.
  bool close_dialogs();

 private:
  bool quitting() const { return quitting_ && quitting_(); }

  std::function<bool()> quitting_;
  std::atomic<HWND> main_window_ = nullptr;
  int open_dialogs_ = 0;  // UI thread only
};

// What one page call sees: `services`, with `page_url` as the caller's URL.
std::shared_ptr<gateway::ShellServices> services_for_call(const gateway::ShellServices& services,
                                                          std::optional<std::string> page_url);

}  // namespace duvovu::shell::windows
