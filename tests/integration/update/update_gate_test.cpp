// While an update check runs, the page's calls meet the gateway's update
// gate: `status` is answered (and shows the check's progress), everything
// else is refused.
#include <gtest/gtest.h>

#include "core/app_version.hpp"
#include "gateway/bridge_call.hpp"
#include "update_session.hpp"

namespace duvovu::testing {
namespace {

class NoStartup final : public platform::StartupRegistration {
 public:
  bool enable() override { return false; }
  bool disable() override { return false; }
  std::optional<bool> is_enabled() override { return false; }
};

// The main window showing the embedded page; nothing else is asked of it here.
class MainWindowShell final : public gateway::DesktopShell {
 public:
  asio::awaitable<std::optional<std::string>> page_url(const gateway::Caller&) override {
    co_return std::string("duvovu://localhost/index.html");
  }
  bool has_main_window() override { return true; }
  asio::awaitable<gateway::DialogAnswer> confirm(gateway::ConfirmRequest) override {
    co_return gateway::DialogAnswer::cancel;
  }
  asio::awaitable<gateway::FolderAnswer> pick_folder(std::string) override { co_return gateway::FolderAnswer{}; }
};

TEST(UpdateGate, OnlyStatusIsAnsweredWhileACheckRuns) {
  Scenario scenario("slow/gateway");  // the manifest takes two seconds to arrive
  scenario.manifest["version"] = kVersion;
  CheckSession session(scenario, "echo\n");  // the agent answers every request
  MainWindowShell shell;
  NoStartup startup;
  gateway::ShellServices services{shell, {}, std::nullopt, &startup};
  auto call = [&](std::string method, Json value) {
    return run(session.pool,
               gateway::bridge_call(session.host, services, {"main", 1}, std::move(method), std::move(value)));
  };
  auto running = session.start_check();

  auto status = call("status", nullptr);
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(status->at("updates"), "Checking for updates…");
  for (const char* method : {"pause", "update", "refresh"}) {
    auto refused = call(method, true);
    ASSERT_FALSE(refused.has_value()) << method;
    EXPECT_EQ(refused.error(), "Duvovu is checking for an update. Please try again shortly.") << method;
  }
  EXPECT_EQ(running.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  running.get();
  EXPECT_EQ(call("pause", true).has_value(), true);  // the gate opens with the check's end
}

}  // namespace
}  // namespace duvovu::testing
