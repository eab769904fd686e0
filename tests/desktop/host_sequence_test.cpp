// The desktop host's start and quit sequence on the fake toolkit, with a real
// instance lock, a real keyring or Credential Manager and the scripted agent:
// the order of the steps, what each step finds done before it, and how a
// failed step ends the start. The same suite runs on Linux and under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "agent/storage_key.hpp"
#include "app/desktop_host.hpp"
#include "app/lifecycle.hpp"
#include "fake_toolkit.hpp"
#include "platform/single_instance.hpp"
#include "shell/ui_thread.hpp"
#include "test_layout.hpp"

namespace duvovu::testing {
namespace {

using namespace std::chrono_literals;
using Steps = std::vector<std::string>;

// A scenario whose agent never answers "initialize": its start lasts until
// the exchange limit, so the steps taken meanwhile find it under way.
const char* const kUnansweredStart = "silent\n";

class HostSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!credential_store_available()) GTEST_SKIP() << "needs scripts/test-session (private keyring)";
    config_home_ = fresh_directory("config");
    set_variable("XDG_CONFIG_HOME", config_home_.string().c_str());
    identifier_ = "com.quenrich.corvanta.bridge.test" + std::to_string(std::random_device()());
  }
  void TearDown() override {
    std::error_code ignored;
    if (auto storage = storage_directory(identifier_)) std::filesystem::remove_all(*storage, ignored);
    std::filesystem::remove_all(config_home_, ignored);
  }

  int run(FakeToolkit& toolkit, const Host& host, const TestLayout& layout, std::chrono::seconds exchange_limit,
          bool background = false) {
    AgentStartConfig agent = layout.config(exchange_limit);
    agent.identifier = identifier_;
    return run_desktop_host(toolkit, host, {identifier_, kShutdownLimit, std::chrono::hours(1), background, std::move(agent)});
  }

  // What a launch now finds: "held" while this host is the instance.
  std::string instance_state() {
    auto claim = platform::claim_instance(identifier_, [] {});
    return claim.outcome == platform::InstanceOutcome::first ? "free" : "held";
  }

  // The checks every ordered quit passes: the agent's start was under way
  // when the window was made, the UI queue was still open for the end of the
  // UI and closed before the window went, and the instance was released last.
  void check_the_order(FakeToolkit& toolkit) {
    toolkit.check_at("create window", [&] { return std::string(toolkit.agent_starting() ? "starting" : "idle"); });
    toolkit.check_at("create window hidden",
                     [&] { return std::string(toolkit.agent_starting() ? "starting" : "idle"); });
    toolkit.check_at("end ui", [] { return std::string(shell::post_to_ui([] {}) ? "queue open" : "queue closed"); });
    toolkit.check_at("release window", [this] {
      return std::string(shell::post_to_ui([] {}) ? "queue open" : "queue closed") + ", instance " + instance_state();
    });
  }

  std::filesystem::path config_home_;
  std::string identifier_;
};

// How many lines the agent has recorded (its start, then each request); a
// line still being written counts once it is whole.
std::size_t agent_lines(const TestLayout& layout) {
  try {
    return layout.recorded().size();
  } catch (const std::exception&) {
    return 0;
  }
}

// The steps without the show that a failed agent start asks for, which may
// come before or after the quit's first steps.
Steps without_failure_show(const Steps& steps) {
  Steps kept;
  std::copy_if(steps.begin(), steps.end(), std::back_inserter(kept), [](const auto& s) { return s != "show window"; });
  return kept;
}

TEST_F(HostSequence, BeginsTheAgentStartBeforeTheWindowAndEndsEverythingInOrder) {
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background ? "--background" : "shown");
    TestLayout layout(kUnansweredStart);
    Host host;
    FakeToolkit toolkit(host);
    check_the_order(toolkit);
    // The tray's Quit while the agent starts: the quit waits for the start.
    toolkit.while_running = [](FakeToolkit& ui) { ui.tray_item("quit"); };

    EXPECT_EQ(run(toolkit, host, layout, 2s, background), 0);

    const std::string window = background ? "create window hidden" : "create window";
    Steps expected{"start", window, "create tray"};
    if (!background) expected.push_back("show at start");
    expected.insert(expected.end(), {"run loop", "quit finished", "close dialogs", "end loop", "quit finished", "end ui",
                                     "release window", "finish"});
    EXPECT_EQ(without_failure_show(toolkit.steps), expected);
    EXPECT_EQ(toolkit.findings,
              (Steps{window + ": starting", "end ui: queue open", "release window: queue closed, instance held"}));
    // The failed start showed the window, also in the background.
    EXPECT_EQ(std::count(toolkit.steps.begin(), toolkit.steps.end(), "show window"), 1);
    EXPECT_EQ(instance_state(), "free");
  }
}

// A started agent is asked to shut down and has ended before the window
// goes; the loop ends only once every dialog has closed.
TEST_F(HostSequence, TheQuitShutsTheAgentDownAndWaitsForTheDialogsToClose) {
  TestLayout layout("");
  Host host;
  FakeToolkit toolkit(host);
  toolkit.dialogs_left_open = 2;
  toolkit.check_at("release window", [&] {
    const auto agent = layout.recorded().at(0).at("pid").get<long long>();
    return std::string(process_alive(agent) ? "agent running" : "agent ended");
  });
  toolkit.meanwhile = [&](FakeToolkit& ui) {
    // The tray's Quit once the agent has answered "initialize".
    EXPECT_TRUE(holds_within([&] { return agent_lines(layout) >= 2; }, 60s)) << "no initialize";
    shell::post_to_ui([&ui] { ui.tray_item("quit"); });
  };

  EXPECT_EQ(run(toolkit, host, layout, kExchangeLimit), 0);

  EXPECT_EQ(toolkit.steps, (Steps{"start", "create window", "create tray", "show at start", "run loop", "quit finished",
                                  "close dialogs", "retry later", "close dialogs", "retry later", "close dialogs",
                                  "end loop", "quit finished", "end ui",
                                  "release window", "finish"}));
  EXPECT_EQ(toolkit.findings, Steps{"release window: agent ended"});
  std::vector<std::string> methods;
  for (const auto& line : layout.recorded()) {
    if (line.contains("method")) methods.push_back(line["method"].get<std::string>());
  }
  EXPECT_EQ(methods, (Steps{"initialize", "shutdown"}));
}

// The system's exit requests: the first starts the quit, whose "shutdown"
// the agent leaves unanswered; the second ends the loop at once, and the
// tear-down ends the agent.
TEST_F(HostSequence, ASecondExitRequestEndsTheLoopWithoutWaitingForTheQuit) {
  TestLayout layout("echo\nsilent\n");
  Host host;
  FakeToolkit toolkit(host);
  toolkit.meanwhile = [&](FakeToolkit& ui) {
    EXPECT_TRUE(holds_within([&] { return agent_lines(layout) >= 2; }, 60s)) << "no initialize";
    shell::post_to_ui([&ui] { ui.events.exit_request(); });
    EXPECT_TRUE(holds_within([&] { return agent_lines(layout) >= 3; }, 60s)) << "no shutdown";
    shell::post_to_ui([&ui] { ui.events.exit_request(); });
  };

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(run(toolkit, host, layout, kExchangeLimit), 0);

  EXPECT_LT(std::chrono::steady_clock::now() - started, kShutdownLimit / 2) << "the loop waited for the quit";
  // The quit was cut short: its end comes only with the tear-down.
  EXPECT_EQ(toolkit.steps, (Steps{"start", "create window", "create tray", "show at start", "run loop", "close dialogs",
                                  "end loop", "quit finished", "end ui", "release window", "finish"}));
  EXPECT_TRUE(gone_within(layout.recorded().at(0).at("pid").get<long long>(), 30s));
}

// A second launch while the host runs hands over: the window is shown.
TEST_F(HostSequence, ASecondLaunchHandsOverAndTheWindowIsShown) {
  TestLayout layout("");
  Host host;
  FakeToolkit toolkit(host);
  toolkit.meanwhile = [&](FakeToolkit& ui) {
    const auto claim = platform::claim_instance(identifier_, [] {});
    EXPECT_EQ(claim.outcome, platform::InstanceOutcome::handed_over);
    // The show comes before the quit in the UI queue.
    shell::post_to_ui([&ui] { ui.tray_item("quit"); });
  };

  EXPECT_EQ(run(toolkit, host, layout, kExchangeLimit, /*background=*/true), 0);

  EXPECT_EQ(std::count(toolkit.steps.begin(), toolkit.steps.end(), "show window"), 1);
  EXPECT_LT(std::find(toolkit.steps.begin(), toolkit.steps.end(), "show window"),
            std::find(toolkit.steps.begin(), toolkit.steps.end(), "close dialogs"));
}

// A start that fails at a step ends it with status 1: what was begun is
// ended in the same order, and nothing after the failed step is taken.
TEST_F(HostSequence, AFailedStepEndsTheStartInOrder) {
  struct Case {
    const char* name;
    bool toolkit_fails;
    Steps steps;
  };
  const Case cases[] = {
      // Before the agent's start: no agent is started.
      {"the toolkit", true, {"start", "finish"}},
      // After it: the agent started meanwhile is ended.
      {"the window", false, {"start", "create window", "quit finished", "end ui", "release window", "finish"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestLayout layout("");
    Host host;
    FakeToolkit toolkit(host);
    if (c.toolkit_fails) toolkit.start_failure = "cannot open display: :99";
    else toolkit.window_failure = "the web view module is missing";

    EXPECT_EQ(run(toolkit, host, layout, kExchangeLimit), 1);

    EXPECT_EQ(toolkit.steps, c.steps);
    EXPECT_EQ(instance_state(), "free");
    const auto recorded = layout.recorded();
    if (c.toolkit_fails) {
      EXPECT_TRUE(recorded.empty()) << "an agent was started";
    }
    if (!recorded.empty()) {
      EXPECT_TRUE(gone_within(recorded.at(0).at("pid").get<long long>(), 30s));
    }
  }
}

}  // namespace
}  // namespace duvovu::testing
