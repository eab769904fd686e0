#pragma once
// A desktop shell double for gateway tests: each answer the shell would give
// is set beforehand, and everything the gateway asked of it is recorded.
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gateway/services.hpp"

namespace duvovu::testing {

// Start at sign-in kept in memory; `readable` false makes the query fail,
// `refuse` makes every change fail.
class MemoryRegistration final : public platform::StartupRegistration {
 public:
  bool enabled = false;
  bool readable = true;
  bool refuse = false;

  bool enable() override { return change(true); }
  bool disable() override { return change(false); }
  std::optional<bool> is_enabled() override {
    return readable ? std::optional(enabled) : std::nullopt;
  }

 private:
  bool change(bool to) {
    if (refuse) return false;
    enabled = to;
    return true;
  }
};

class ScriptedShell final : public gateway::DesktopShell {
 public:
  // Answers.
  std::optional<std::string> url = "duvovu://localhost/index.html";
  bool main_window = true;
  std::deque<gateway::DialogAnswer> answers;  // one per dialog; none left means "stopped"
  gateway::FolderAnswer folder{gateway::FolderAnswer::Kind::cancelled, {}, {}};
  std::optional<std::filesystem::path> executable = std::filesystem::path("/opt/Corvanta Duvovu/corvanta-duvovu");
  MemoryRegistration memory_registration;
  platform::StartupRegistration* registration = &memory_registration;

  // What the gateway asked for.
  std::vector<gateway::Caller> url_requests;
  std::vector<gateway::ConfirmRequest> dialogs;
  std::vector<std::string> picker_titles;
  int update_checks = 0;

  asio::awaitable<std::optional<std::string>> page_url(const gateway::Caller& caller) override {
    url_requests.push_back(caller);
    co_return url;
  }
  bool has_main_window() override { return main_window; }
  asio::awaitable<gateway::DialogAnswer> confirm(gateway::ConfirmRequest request) override {
    dialogs.push_back(std::move(request));
    if (answers.empty()) co_return gateway::DialogAnswer::stopped;
    const gateway::DialogAnswer answer = answers.front();
    answers.pop_front();
    co_return answer;
  }
  asio::awaitable<gateway::FolderAnswer> pick_folder(std::string title) override {
    picker_titles.push_back(std::move(title));
    co_return folder;
  }

  // What a call sees, as the fields above say now.
  gateway::ShellServices services() {
    return {*this, [this] { return count_update_check(); }, executable, registration};
  }

 private:
  asio::awaitable<void> count_update_check() {
    ++update_checks;
    co_return;
  }
};

}  // namespace duvovu::testing
