// The quit procedure, the shutdown task and the pause toggle against the
// scripted agent, with short limits.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <atomic>
#include <future>

#include "agent/agent_request.hpp"
#include "app/lifecycle.hpp"
#include "core/task_pool.hpp"
#include "lock_now.hpp"
#include "test_layout.hpp"

namespace duvovu {
namespace {

using namespace std::chrono_literals;
using testing::TestLayout;
using Clock = std::chrono::steady_clock;

// A host whose agent connection holds the scripted agent of `layout`.
Host host_with_agent(asio::thread_pool& pool, const TestLayout& layout, Clock::duration exchange_limit = 5s) {
  Host host;
  auto pipe = launch_agent(pool.get_executor(), layout.config(exchange_limit));
  if (!pipe) ADD_FAILURE() << pipe.error();
  else *testing::lock_now(host.agent_connection()) = std::move(*pipe);
  return host;
}

// The methods the agent received, in order.
std::vector<std::string> methods(const TestLayout& layout) {
  std::vector<std::string> seen;
  for (const auto& line : layout.recorded()) {
    if (line.contains("method")) seen.push_back(line["method"].get<std::string>());
  }
  return seen;
}

// A scenario step that answers with exactly `line` ("{id}" becomes the request's id).
std::string raw_step(const std::string& line) { return "raw " + Json(line + "\n").dump() + "\n"; }

long long agent_pid(const TestLayout& layout) { return layout.recorded().at(0).at("pid").get<long long>(); }

TEST(ShutdownTask, AsksOnceThenEndsTheAgentAndEmptiesTheConnection) {
  TaskPool pool;
  TestLayout layout("echo\n");
  Host host = host_with_agent(pool, layout);

  testing::run(pool, shutdown_agent(host, 2s));

  EXPECT_EQ(methods(layout), std::vector<std::string>{"shutdown"});
  EXPECT_FALSE(*testing::lock_now(host.agent_connection()));
  EXPECT_FALSE(testing::process_alive(agent_pid(layout)));
}

TEST(ShutdownTask, EndsAnAgentThatIgnoresShutdownWhenTheLimitRunsOut) {
  TaskPool pool;
  TestLayout layout("default silent\n");
  Host host = host_with_agent(pool, layout);

  const auto started = Clock::now();
  testing::run(pool, shutdown_agent(host, 300ms));
  const auto took = Clock::now() - started;

  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 3s);
  EXPECT_EQ(methods(layout), std::vector<std::string>{"shutdown"});
  EXPECT_FALSE(*testing::lock_now(host.agent_connection()));
  EXPECT_FALSE(testing::process_alive(agent_pid(layout)));
}

TEST(ShutdownTask, WithoutAnAgentEndsAtOnce) {
  TaskPool pool;
  Host host;
  const auto started = Clock::now();
  testing::run(pool, shutdown_agent(host, 20s));
  EXPECT_LT(Clock::now() - started, 1s);
}

// The limit covers waiting for the lock: a request stuck in an exchange keeps
// "shutdown" from ever reaching the agent, and the task then waits for that
// exchange to end by its own limit before it takes the agent out.
TEST(ShutdownTask, TheLimitCoversTheWaitForAnExchangeInProgress) {
  TaskPool pool;
  TestLayout layout("default silent\n");
  Host host = host_with_agent(pool, layout, 800ms);

  auto stuck = asio::co_spawn(pool, agent_request(host, "status", nullptr), asio::use_future);
  ASSERT_TRUE(testing::holds_within([&] { return !methods(layout).empty(); }, 30s)) << "the agent got no request";

  const auto started = Clock::now();
  testing::run(pool, shutdown_agent(host, 200ms));
  const auto took = Clock::now() - started;

  EXPECT_GE(took, 500ms);  // waited for the stuck exchange, not only its own 200 ms
  EXPECT_LT(took, 3s);
  EXPECT_EQ(methods(layout), std::vector<std::string>{"status"});
  EXPECT_FALSE(*testing::lock_now(host.agent_connection()));
  EXPECT_FALSE(stuck.get().has_value());
}

// An agent that stops answering at "shutdown" while the page's polls queue
// behind it. When the limit abandons the exchange, the queued polls must not
// reach the agent (one of them would read the late "shutdown" answer, here
// written in reply to the next request, and end the agent as invalid): they
// fail at once, and the agent is ended right after the limit.
TEST(ShutdownTask, RequestsQueuedBehindAnAbandonedShutdownFailAtOnce) {
  TaskPool pool;
  TestLayout layout("silent\n" + raw_step(R"({"id":1,"result":{}})") + "echo\n");
  Host host = host_with_agent(pool, layout, 30s);

  const auto started = Clock::now();
  auto shutdown = asio::co_spawn(pool, shutdown_agent(host, 500ms), asio::use_future);
  ASSERT_TRUE(testing::holds_within([&] { return !methods(layout).empty(); }, 30s)) << "the agent got no request";
  std::vector<std::future<Result<Json>>> polls;
  for (int i = 0; i < 3; ++i) polls.push_back(asio::co_spawn(pool, agent_request(host, "status", nullptr), asio::use_future));

  ASSERT_EQ(shutdown.wait_for(10s), std::future_status::ready);
  const auto took = Clock::now() - started;
  EXPECT_GE(took, 500ms);
  EXPECT_LT(took, 2500ms);
  for (auto& poll : polls) {
    auto outcome = poll.get();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), "Duvovu agent stopped");
  }
  EXPECT_EQ(methods(layout), std::vector<std::string>{"shutdown"});
  EXPECT_FALSE(*testing::lock_now(host.agent_connection()));
  EXPECT_FALSE(testing::process_alive(agent_pid(layout)));
}

TEST(PauseToggle, SendsTheOppositeOfABooleanPausedAndTrueOtherwise) {
  struct Case {
    const char* status_result;
    bool sent;
  };
  const Case cases[] = {
      {R"({"paused":true})", false},  {R"({"paused":false})", true}, {R"({})", true},
      {R"({"paused":"true"})", true}, {R"(5)", true},                {R"({"state":{"paused":true}})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status_result);
    TaskPool pool;
    TestLayout layout(raw_step(std::string(R"({"id":{id},"result":)") + c.status_result + "}") + "echo\n");
    Host host = host_with_agent(pool, layout);

    testing::run(pool, pause_toggle(host));

    auto lines = layout.recorded();
    ASSERT_EQ(lines.size(), 3u);  // start, status, pause
    EXPECT_EQ(lines[1]["method"], "status");
    EXPECT_EQ(lines[2]["method"], "pause");
    EXPECT_EQ(lines[2]["value"], c.sent);
  }
}

TEST(PauseToggle, DoesNothingWhileAnUpdateCheckRunsOrWhenStatusFails) {
  TaskPool pool;
  {
    TestLayout layout("echo\n");
    Host host = host_with_agent(pool, layout);
    host.update_check().store(true);
    testing::run(pool, pause_toggle(host));
    EXPECT_TRUE(methods(layout).empty());
  }
  {
    TestLayout layout(raw_step(R"({"id":{id},"error":"Duvovu is busy"})"));
    Host host = host_with_agent(pool, layout);
    testing::run(pool, pause_toggle(host));
    EXPECT_EQ(methods(layout), std::vector<std::string>{"status"});
  }
}

// The quit procedure and the exit-request rule, with an agent that records
// how many shutdowns it was asked for.
struct QuitFixture {
  TaskPool pool;
  TestLayout layout{"echo\n"};
  Host host = host_with_agent(pool, layout);
  std::atomic<int> loop_ends = 0;
  std::promise<void> ended;
  Lifecycle lifecycle{host, pool.get_executor(), 2s, [this] {
                        if (++loop_ends == 1) ended.set_value();
                      }};

  void wait_for_end() { ASSERT_EQ(ended.get_future().wait_for(5s), std::future_status::ready); }
};

TEST(QuitProcedure, RunsOnceHoweverOftenItIsAskedFor) {
  QuitFixture f;
  f.lifecycle.quit();
  f.lifecycle.quit();
  EXPECT_TRUE(f.lifecycle.allow_exit(0));  // a quit is under way: exits go ahead
  f.wait_for_end();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(f.loop_ends.load(), 1);
  EXPECT_EQ(methods(f.layout), std::vector<std::string>{"shutdown"});
}

TEST(QuitProcedure, AnExitRequestIsPreventedAndStartsTheQuit) {
  QuitFixture f;
  EXPECT_FALSE(f.lifecycle.allow_exit(0));
  EXPECT_TRUE(f.lifecycle.quitting());
  f.wait_for_end();
  EXPECT_EQ(methods(f.layout), std::vector<std::string>{"shutdown"});
}

// A quit while the agent start is under way lets the start end, then shuts
// the new agent down in order instead of finding no agent and leaving it.
TEST(QuitProcedure, AQuitDuringTheAgentStartWaitsForItThenShutsDown) {
  TaskPool pool;
  TestLayout layout("echo\n");
  Host host;
  std::promise<void> ended;
  Lifecycle lifecycle{host, pool.get_executor(), 2s, [&ended] { ended.set_value(); }};
  auto start_under_way = lifecycle.agent_start_under_way();

  lifecycle.quit();
  auto end = ended.get_future();
  EXPECT_EQ(end.wait_for(300ms), std::future_status::timeout);

  auto pipe = launch_agent(pool.get_executor(), layout.config());  // what the start publishes
  ASSERT_TRUE(pipe) << pipe.error();
  testing::run(pool, [](Host host, std::unique_ptr<AgentPipe> pipe) -> asio::awaitable<void> {
    auto connection = co_await host.agent_connection().lock();
    *connection = std::move(pipe);
  }(host, std::move(*pipe)));
  start_under_way.release();

  ASSERT_EQ(end.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(methods(layout), std::vector<std::string>{"shutdown"});
  EXPECT_FALSE(*testing::lock_now(host.agent_connection()));
  EXPECT_FALSE(testing::process_alive(agent_pid(layout)));
}

TEST(QuitProcedure, ARestartExitGoesAheadAndStillStartsTheQuit) {
  QuitFixture f;
  EXPECT_TRUE(f.lifecycle.allow_exit(kRestartExitCode));
  EXPECT_TRUE(f.lifecycle.quitting());
  f.wait_for_end();
  EXPECT_EQ(methods(f.layout), std::vector<std::string>{"shutdown"});
}

}  // namespace
}  // namespace duvovu
