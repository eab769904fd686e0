#pragma once
// What the gateway awaits from the desktop shell, done with wxWidgets on the
// UI thread: the caller's page URL, confirmation dialogs, the folder picker;
// plus the update check, the executable's path and start-at-sign-in.
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "gateway/services.hpp"

class wxDialog;

namespace duvovu::shell {

class WxShellServices final : public ShellServices {
 public:
  struct Hooks {
    std::function<asio::awaitable<void>()> check_for_update;
    // Once true, no new dialog is shown: its answer is "stopped".
    std::function<bool()> quitting;
  };

  explicit WxShellServices(Hooks hooks);
  ~WxShellServices() override;

  asio::awaitable<std::optional<std::string>> page_url(const Caller& caller) override;
  bool has_main_window() override;
  asio::awaitable<DialogAnswer> confirm(ConfirmRequest request) override;
  asio::awaitable<FolderAnswer> pick_folder(std::string title) override;
  asio::awaitable<void> check_for_update() override;
  std::optional<std::filesystem::path> own_executable() override;
  platform::StartupRegistration& startup_registration() override;

  // UI thread. Set when the main window has been created.
  void set_main_window_exists(bool exists) { main_window_exists_ = exists; }

  // UI thread. Ends every open dialog as unanswered (their callers see
  // "stopped"); true when none is open any more, so nested event loops are
  // gone and the main loop can end.
  bool close_dialogs();

 private:
  class OpenDialog;

  Hooks hooks_;
  std::atomic<bool> main_window_exists_ = false;
  std::unique_ptr<platform::StartupRegistration> registration_;
  std::vector<OpenDialog*> open_dialogs_;  // UI thread only
};

}  // namespace duvovu::shell
