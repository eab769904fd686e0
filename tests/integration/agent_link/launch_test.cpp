// Launching the agent: command line, environment, containment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;
#endif

#include "test_layout.hpp"

namespace duvovu::testing {
namespace {

using namespace std::chrono_literals;

void set_variable(const char* name, const char* value) {
#ifdef _WIN32
  ::_putenv_s(name, value);
#else
  ::setenv(name, value, 1);
#endif
}

void unset_variable(const char* name) {
#ifdef _WIN32
  ::_putenv_s(name, "");  // an empty value removes the variable
#else
  ::unsetenv(name);
#endif
}

TEST(AgentLaunch, PassesExactlyTheArgumentsAndTheAllowedEnvironment) {
  set_variable("HOME", "/home/someone");
  set_variable("TMP", "/tmp/with space");
  set_variable("PATH", "/usr/bin:/bin");
  set_variable("DUVOVU_SECRET_SETTING", "leak");
  unset_variable("TMPDIR");
  unset_variable("USERPROFILE");
  asio::thread_pool pool{1};
  TestLayout layout("");
  {
    auto pipe = launch_agent(pool.get_executor(), layout.config());
    ASSERT_TRUE(pipe) << pipe.error();
    ASSERT_TRUE(run(pool, exchange(**pipe, "status", nullptr)));
  }
  auto start = layout.recorded().at(0);
  EXPECT_EQ(start["argv"], (Json{"--use-system-ca", "--no-warnings", (layout.root / "sidecar/agent.cjs").string()}));

  Json expected_env = Json::object();
  for (const char* name : {"HOME", "USERPROFILE", "APPDATA", "LOCALAPPDATA", "TEMP", "TMP", "TMPDIR", "SYSTEMROOT",
                           "WINDIR"})
    if (const char* value = std::getenv(name)) expected_env[name] = value;
  EXPECT_EQ(launched_environment(start["env"]), expected_env);
  EXPECT_FALSE(start["env"].contains("PATH"));
  pool.join();
}

TEST(AgentLaunch, MissingRuntimeCannotStart) {
  asio::thread_pool pool{1};
  TestLayout layout("");
  std::filesystem::remove(layout.root / kRuntimeFile);
  auto pipe = launch_agent(pool.get_executor(), layout.config());
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error(), "Cannot start the bundled Duvovu agent");
}

TEST(AgentLaunch, MissingScriptShowsAsAClosedPipe) {
  asio::thread_pool pool{1};
#ifdef _WIN32
  // No Node runs under Wine here; the scripted runtime also ends at once
  // when its script is missing.
  TestLayout layout("");
#else
  TestLayout layout("", DUVOVU_BRIDGE_NODE);
#endif
  std::filesystem::remove(layout.root / "sidecar/agent.cjs");
  auto pipe = launch_agent(pool.get_executor(), layout.config());
  ASSERT_TRUE(pipe) << pipe.error();
  EXPECT_EQ(run(pool, exchange(**pipe, "initialize", nullptr)).error(), text::kPipeClosed);
  pipe->reset();
  pool.join();
}

TEST(AgentLaunch, ReleasingThePipeEndsTheAgentAndWhatItStarted) {
  asio::thread_pool pool{1};
  TestLayout layout("grandchild " + (temp_root() / "duvovu-grandchild-release").string());
  auto pipe = launch_agent(pool.get_executor(), layout.config());
  ASSERT_TRUE(pipe) << pipe.error();
  ASSERT_TRUE(run(pool, exchange(**pipe, "status", nullptr)));
  const long long agent = layout.recorded().at(0)["pid"];
  const long long grandchild = read_number(temp_root() / "duvovu-grandchild-release");
  ASSERT_TRUE(process_alive(agent));
  ASSERT_TRUE(process_alive(grandchild));
  pipe->reset();
  EXPECT_TRUE(gone_within(agent, 1s));
  EXPECT_TRUE(gone_within(grandchild, 1s));
  pool.join();
}

#ifndef _WIN32
// (The Windows counterpart lives with the Windows suites.)
TEST(AgentLaunch, HostKilledOutrightLeavesNoAgentBehind) {
  const auto pid_file = temp_root() / "duvovu-grandchild-kill";
  TestLayout layout("grandchild " + pid_file.string());

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, ready[0]);
  std::string probe = DUVOVU_LAUNCH_PROBE, root = layout.root.string();
  char* argv[] = {probe.data(), root.data(), nullptr};
  pid_t host = 0;
  ASSERT_EQ(posix_spawn(&host, probe.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ready[1]);
  char said[6] = {};
  ASSERT_EQ(::read(ready[0], said, 5), 5);
  ::close(ready[0]);
  ASSERT_STREQ(said, "ready");

  const long long agent = layout.recorded().at(0)["pid"];
  const long long grandchild = read_number(pid_file);
  ::kill(host, SIGKILL);
  int status = 0;
  ::waitpid(host, &status, 0);
  EXPECT_TRUE(gone_within(agent, 1s));
  EXPECT_TRUE(gone_within(grandchild, 1s));
}
#endif

}  // namespace
}  // namespace duvovu::testing
