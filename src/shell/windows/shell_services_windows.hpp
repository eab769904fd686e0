#pragma once
// What the gateway awaits from the desktop shell on Windows: confirmations
// as task dialogs and the folder picker over the main window, both on the UI
// thread; plus the update check, the executable's path and start-at-sign-in.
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

class WindowsShellServices final : public ShellServices {
 public:
  struct Hooks {
    std::function<asio::awaitable<void>()> check_for_update;
    // Once true, no new dialog is shown: its answer is "stopped".
    std::function<bool()> quitting;
  };

  explicit WindowsShellServices(Hooks hooks);
  ~WindowsShellServices() override;

  // Without a call's own URL there is nothing to vouch for: no URL.
  asio::awaitable<std::optional<std::string>> page_url(const Caller& caller) override;
  bool has_main_window() override;
  asio::awaitable<DialogAnswer> confirm(ConfirmRequest request) override;
  asio::awaitable<FolderAnswer> pick_folder(std::string title) override;
  asio::awaitable<void> check_for_update() override;
  std::optional<std::filesystem::path> own_executable() override;
  platform::StartupRegistration& startup_registration() override;

  // UI thread. The window dialogs are shown over; null when there is none.
  void set_main_window(HWND window) { main_window_ = window; }

  // UI thread. Ends every open dialog (their callers see "stopped"); true
  // when none is open any more, so no modal loop is left and the main loop
  // can end.
  bool close_dialogs();

  // The services one page call sees: these, with `page_url` as the caller's URL.
  std::shared_ptr<ShellServices> services_for_call(std::optional<std::string> page_url);

 private:
  Hooks hooks_;
  std::atomic<HWND> main_window_ = nullptr;
  std::unique_ptr<platform::StartupRegistration> registration_;
  int open_dialogs_ = 0;  // UI thread only
};

}  // namespace duvovu::shell::windows
