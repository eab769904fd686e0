// Launching the agent on Linux: containment when the host is killed outright
// (the Windows counterpart lives with the Windows suites).
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_layout.hpp"

extern char** environ;

namespace duvovu::testing {
namespace {

using namespace std::chrono_literals;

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

}  // namespace
}  // namespace duvovu::testing
