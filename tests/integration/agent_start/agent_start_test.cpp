// The agent start and the startup task against a real keyring and real agents.
#include <gtest/gtest.h>

#include <asio/detached.hpp>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "test_layout.hpp"
#include "agent/agent_request.hpp"
#include "app/startup_task.hpp"
#include "core/app_version.hpp"
#include "core/task_pool.hpp"
#include "lock_now.hpp"

namespace duvovu::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every test gets its own configuration folder and a random identifier, so a start finds nothing
// that another test's start left behind. The tests run their coroutines on one real pool, which
// must have no work left before TearDown can finish.
class AgentStart : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp at once, yet TearDown still runs. It then joins an idle pool and
    // removes an empty path, which does nothing.
    if (!credential_store_available()) GTEST_SKIP() << "needs scripts/test-session (private keyring)";
    // The variable has to be set before any start runs: the agent's directory is expected below
    // it, as config_home_ / identifier_.
    config_home_ = fresh_directory("config");
    ::setenv("XDG_CONFIG_HOME", config_home_.c_str(), 1);
    identifier_ = "com.quenrich.corvanta.bridge.test" + std::to_string(std::random_device()());
  }
  void TearDown() override {
    // Joining comes before the removal, so no task is still working in the folder while it is
    // deleted.
    pool_.join();
    std::error_code ignored;
    std::filesystem::remove_all(config_home_, ignored);
  }
  // The layout's configuration carries one fixed identifier. Replacing it lets two layouts in one
  // test count as the same installation.
  AgentStartConfig config_for(const TestLayout& layout, std::chrono::steady_clock::duration limit = kExchangeLimit) {
    auto config = layout.config(limit);
    config.identifier = identifier_;
    return config;
  }
  // Entry 0 is the agent's start record, so entry 1 is the first request. at() throws when the
  // agent recorded less, which fails the test.
  Json initialize_sent(const TestLayout& layout) { return layout.recorded().at(1); }

  TaskPool pool_;
  std::filesystem::path config_home_;
  std::string identifier_;
};

TEST_F(AgentStart, SendsInitializeFirstAndPublishesThePipe) {
  TestLayout layout("");
  Host host;
  auto started = run(pool_, agent_start(host, config_for(layout)));
  ASSERT_TRUE(started) << started.error();

  const Json sent = initialize_sent(layout);
  EXPECT_EQ(sent["id"], 1);
  EXPECT_EQ(sent["method"], "initialize");
  const Json& value = sent["value"];
  EXPECT_EQ(value["directory"], (config_home_ / identifier_).string());
  EXPECT_TRUE(std::filesystem::is_directory(config_home_ / identifier_));
  const std::string key = value["key"];
  // Base64 turns 32 bytes into 44 characters: ten groups of three give 40, and the two bytes left
  // over give three characters and one '='.
  EXPECT_EQ(key.size(), 44u);
  EXPECT_EQ(key.back(), '=');
  EXPECT_EQ(value["mode"], "personal");
  EXPECT_EQ(value["version"], std::string(kVersion));
  // Exactly directory, key, mode and version; a further member would fail here.
  EXPECT_EQ(value.size(), 4u);

  // Published: ordinary requests now reach the same agent, numbered on.
  ASSERT_TRUE(run(pool_, agent_request(host, "status", nullptr)));
  EXPECT_EQ(layout.recorded().at(2)["id"], 2);

  // A second start reads the same key back.
  TestLayout again("");
  // New host, new agent, but the same identifier and configuration folder, so the key must come
  // from what the first start stored.
  Host second;
  ASSERT_TRUE(run(pool_, agent_start(second, config_for(again))));
  EXPECT_EQ(initialize_sent(again)["value"]["key"], key);
}

TEST_F(AgentStart, InitializeRefusedByTheAgentFailsWithItsTextAndLeavesNoAgent) {
  // dump() quotes the reply and escapes its line feed, so the whole reply stays on one line of the
  // scenario.
  TestLayout layout("raw " + Json(R"({"id":{id},"error":"Storage is damaged"})" "\n").dump() + "\n");
  Host host;
  auto started = run(pool_, agent_start(host, config_for(layout)));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Storage is damaged");
  // A zombie counts as gone here, so this holds once the process has ended. The request below
  // shows that a failed start publishes no pipe.
  EXPECT_FALSE(process_alive(layout.recorded().at(0)["pid"]));
  EXPECT_EQ(run(pool_, agent_request(host, "status", nullptr)).error(), text::kAgentStarting);
}

TEST_F(AgentStart, SilentAgentTimesOutAndRequestsMeanwhileSayStarting) {
  TestLayout layout("silent\n");
  Host host;
  // Spawned with a future instead of run(), so that the test can send a request while the start is
  // still waiting. At 100 ms, about 400 ms of the limit remain.
  auto start = asio::co_spawn(pool_, agent_start(host, config_for(layout, 500ms)), asio::use_future);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(run(pool_, agent_request(host, "status", nullptr)).error(), text::kAgentStarting);
  EXPECT_EQ(start.get().error(), text::kTimedOut);
}

TEST_F(AgentStart, StartupTaskRecordsAFailureShowsTheWindowAndNeverChecks) {
  TestLayout layout("");
  auto config = config_for(layout);
  // Without this folder the start fails with the text expected below, although the layout itself
  // is complete.
  config.executable_dir.reset();
  Host host;
  std::atomic<int> shown = 0, checks = 0, started = 0;
  // run() returns because a failed start ends the task; after a successful one it would go on
  // looping and this call would block.
  run(pool_, startup_task(host, config, {},
                          {[&] { ++shown; },
                           [&]() -> asio::awaitable<void> {
                             ++checks;
                             co_return;
                           },
                           [&] { ++started; }}));
  EXPECT_EQ(*lock_now(host.agent_failure()), "Cannot locate Duvovu");
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(checks, 0);
  EXPECT_EQ(started, 0);
}

TEST_F(AgentStart, StartupTaskChecksAfterTheFirstDelayAndThenAtEachInterval) {
  TestLayout layout("");
  Host host;
  std::mutex guard;
  std::vector<Clock::time_point> checks;
  std::atomic<int> started = 0;
  const auto begun = Clock::now();
  const UpdateSchedule schedule{150ms, 200ms};
  // Detached, because this task does not finish by itself. The window callback is null: a start
  // that succeeds has no failure to show.
  asio::co_spawn(pool_,
                 startup_task(host, config_for(layout), schedule,
                              {nullptr,
                               [&]() -> asio::awaitable<void> {
                                 std::lock_guard lock(guard);
                                 checks.push_back(Clock::now());
                                 co_return;
                               },
                               [&] { ++started; }}),
                 asio::detached);
  for (auto deadline = Clock::now() + 10s; Clock::now() < deadline;) {
    std::this_thread::sleep_for(20ms);
    // Taken after the sleep, so the check callback can record meanwhile, and released at the end
    // of each pass, so the lock after the loop does not deadlock.
    std::lock_guard lock(guard);
    if (checks.size() >= 3) break;
  }
  std::lock_guard lock(guard);
  ASSERT_GE(checks.size(), 3u);
  // Only lower bounds are tested, since a busy machine can delay a check but not hasten it. With
  // 150 ms and 200 ms, the third comes no earlier than 550 ms after begun.
  EXPECT_GE(checks[0] - begun, schedule.first_check);
  EXPECT_GE(checks[1] - checks[0], schedule.interval);
  EXPECT_GE(checks[2] - checks[1], schedule.interval);
  EXPECT_EQ(started, 1);  // the runtime request watch starts once
  EXPECT_FALSE(*lock_now(host.agent_failure()));
  // Without the stop, the join in TearDown would wait for that loop forever.
  pool_.stop();  // the task loops for the life of the process
}

}  // namespace
}  // namespace duvovu::testing
