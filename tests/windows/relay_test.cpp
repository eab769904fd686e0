// The browser host relay's launch: the script runtime on the host's own
// standard streams, with only the relay's variables, its status passed back.
#include <gtest/gtest.h>

#include <asio/write.hpp>

#include "test_layout.hpp"
#include "windows_test_support.hpp"

namespace duvovu::testing {
namespace {

struct RelayRun {
  std::string output;
  std::vector<Json> recorded;
};

// Starts the relay probe with its standard streams on pipes this test holds,
// feeds it `input` and collects its output.
RelayRun relay(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::string& input, const std::filesystem::path& record) {
  asio::thread_pool pool{1};
  std::vector<std::string> relay_arguments{std::filesystem::path(program).string()};
  relay_arguments.insert(relay_arguments.end(), arguments.begin(), arguments.end());
  auto environment = platform::copy_environment({"SYSTEMROOT", "WINDIR", "PATH"});
  environment.emplace_back("HOME", "C:\\users\\someone");
  environment.emplace_back("DUVOVU_SECRET_SETTING", "leak");
  platform::LaunchSpec spec{DUVOVU_RELAY_PROBE, relay_arguments, environment};
  spec.input = platform::Stdio::piped;
  spec.output = platform::Stdio::piped;
  auto launched = platform::launch(pool.get_executor(), spec);
  EXPECT_TRUE(launched);
  if (!launched) return {};
  auto& probe = *launched;
  auto requests = probe->take_stdin();
  auto responses = probe->take_stdout();
  RelayRun result;
  result.output = run(pool, [&]() -> asio::awaitable<std::string> {
    co_await asio::async_write(*requests, asio::buffer(input), kNoThrow);
    requests->close();
    co_return co_await read_to_end(*responses);
  }());
  run(pool, probe->wait());
  std::ifstream in(record, std::ios::binary);
  for (std::string line; std::getline(in, line);) result.recorded.push_back(Json::parse(line));
  pool.join();
  return result;
}

TEST(Relay, ScriptTalksOverTheHostsStreamsAndItsStatusIsTheRelays) {
  const auto dir = fresh_directory("relay");
  const auto record = dir / "record.jsonl";
  const auto scenario = dir / "browser-host.cjs";
  std::ofstream(scenario, std::ios::binary) << "record " << record.string() << "\necho\nexit 7\n";
  // Arguments go through two command lines (to the relay, then to the script)
  // and must come out as they went in.
  const std::vector<std::string> arguments{"two words", R"(say "hi" \)", scenario.string()};

  const auto outcome = relay(DUVOVU_SCRIPTED_AGENT, arguments,
                             "{\"id\":1,\"method\":\"ping\",\"value\":null}\n{\"id\":2,\"method\":\"end\"}\n", record);

  EXPECT_EQ(outcome.output, "{\"id\":1,\"result\":{\"method\":\"ping\",\"value\":null}}\nrelay exit 7\n");
  ASSERT_FALSE(outcome.recorded.empty());
  EXPECT_EQ(outcome.recorded[0]["argv"], Json(arguments));
  Json expected_env = {{"HOME", "C:\\users\\someone"}};
  for (const char* name : {"SYSTEMROOT", "WINDIR"})
    if (const char* value = std::getenv(name)) expected_env[name] = value;
  EXPECT_EQ(launched_environment(outcome.recorded[0]["env"]), expected_env);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

TEST(Relay, ScriptGetsTheHostsStreamsAndDiscardedErrorsWithNoWindow) {
  const auto dir = fresh_directory("relay-probe");
  const auto outcome = relay(DUVOVU_WINDOWS_PROBE, {}, "{\"id\":1}\n", dir / "none");
  EXPECT_EQ(outcome.output,
            "{\"id\":1,\"result\":{\"console\":false,\"inJob\":false,\"stderr\":\"null\",\"stdin\":\"pipe\","
            "\"stdout\":\"pipe\"}}\nrelay exit 0\n");
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

TEST(Relay, ScriptThatCannotStartGivesStatusOne) {
  const auto dir = fresh_directory("relay-missing");
  const auto outcome = relay(dir / "bridge-node.exe", {"x"}, "", dir / "none");
  EXPECT_EQ(outcome.output, "relay exit 1\n");
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace
}  // namespace duvovu::testing
