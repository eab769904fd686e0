#pragma once
// What the desktop shell would answer the gateway, for one call posted to the
// harness: the page URL comes with the call, dialogs and the folder picker
// answer as the command line says, start at sign-in is the real one.
#include <optional>
#include <string>

#include "gateway/services.hpp"
#include "options.hpp"

namespace duvovu::harness {

class HarnessShell final : public ShellServices {
 public:
  HarnessShell(const Options& options, platform::StartupRegistration& registration, std::optional<std::string> url)
      : options_(options), registration_(registration), url_(std::move(url)) {}

  asio::awaitable<std::optional<std::string>> page_url(const Caller& caller) override;
  bool has_main_window() override { return true; }
  asio::awaitable<DialogAnswer> confirm(ConfirmRequest request) override;
  asio::awaitable<FolderAnswer> pick_folder(std::string title) override;
  asio::awaitable<void> check_for_update() override;
  std::optional<std::filesystem::path> own_executable() override;
  platform::StartupRegistration& startup_registration() override { return registration_; }

 private:
  const Options& options_;
  platform::StartupRegistration& registration_;
  std::optional<std::string> url_;
};

}  // namespace duvovu::harness
