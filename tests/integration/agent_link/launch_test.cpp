// Launching the agent: command line, environment, containment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "test_layout.hpp"

namespace duvovu::testing {
namespace {

using namespace std::chrono_literals;

// On Windows TMP names the temporary folder the tests' layouts go in, so the
// test below puts it back for the tests after it.
class KeptTmp {
 public:
  KeptTmp() {
    if (const char* value = std::getenv("TMP")) old_ = value;
  }
  ~KeptTmp() { old_ ? set_variable("TMP", old_->c_str()) : unset_variable("TMP"); }
  KeptTmp(const KeptTmp&) = delete;
  KeptTmp& operator=(const KeptTmp&) = delete;

 private:
  std::optional<std::string> old_;
};

TEST(AgentLaunch, PassesExactlyTheArgumentsAndTheAllowedEnvironment) {
  asio::thread_pool pool{1};
  TestLayout layout("");  // before TMP names a folder that does not exist
  const KeptTmp kept_tmp;
  set_variable("HOME", "/home/someone");
  set_variable("TMP", "/tmp/with space");
  set_variable("PATH", "/usr/bin:/bin");
  set_variable("DUVOVU_SECRET_SETTING", "leak");
  unset_variable("TMPDIR");
  unset_variable("USERPROFILE");
  {
    auto pipe = launch_agent(pool.get_executor(), layout.config());
    ASSERT_TRUE(pipe) << pipe.error();
    ASSERT_TRUE(run(pool, exchange(**pipe, "status", nullptr)));
  }
  auto start = layout.recorded().at(0);
  EXPECT_EQ(start["argv"], (Json{"--use-system-ca", "--no-warnings", (layout.root / "sidecar" / "agent.cjs").string()}));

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
  // The build's Node runtime, which ends at once when its script is missing.
  TestLayout layout("", DUVOVU_SCRIPT_RUNTIME);
  std::filesystem::remove(layout.root / "sidecar/agent.cjs");
  auto pipe = launch_agent(pool.get_executor(), layout.config());
  ASSERT_TRUE(pipe) << pipe.error();
  // Which text comes depends on whether the runtime has already ended when
  // the request is written (the write fails) or ends while it is read.
  const auto reply = run(pool, exchange(**pipe, "initialize", nullptr));
  ASSERT_FALSE(reply) << "the exchange succeeded";
  EXPECT_TRUE(reply.error() == text::kPipeClosed || reply.error() == text::kAgentStopped) << reply.error();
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

}  // namespace
}  // namespace duvovu::testing
