#pragma once
// What the desktop shell would answer the gateway, for one call posted to the
// harness: the page URL comes with the call, dialogs and the folder picker
// answer as the command line says.
#include <optional>
#include <string>

#include "gateway/services.hpp"
#include "options.hpp"

namespace duvovu::harness {

class HarnessShell final : public gateway::DesktopShell {
 public:
  HarnessShell(const Options& options, std::optional<std::string> url) : options_(options), url_(std::move(url)) {}

  asio::awaitable<std::optional<std::string>> page_url(const gateway::Caller& caller) override;
  bool has_main_window() override { return true; }
  asio::awaitable<gateway::DialogAnswer> confirm(gateway::ConfirmRequest request) override;
  asio::awaitable<gateway::FolderAnswer> pick_folder(std::string title) override;

 private:
  const Options& options_;
  std::optional<std::string> url_;
};

}  // namespace duvovu::harness
