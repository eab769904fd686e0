// Launching on Windows: what the agent finds at its start, what it must not
// inherit, and containment when the host ends without releasing anything.
#include <windows.h>

#include <gtest/gtest.h>

#include <asio/write.hpp>
#include <chrono>
#include <fstream>
#include <thread>

#include "test_layout.hpp"
#include "windows_test_support.hpp"
#include "core/task_pool.hpp"

namespace duvovu::testing {
namespace {

using namespace std::chrono_literals;

TEST(WindowsLaunch, AgentStartsInsideItsJobWithPipesNoConsoleAndNothingElseInherited) {
  // An inheritable handle of the host's own: a pipe whose write end the
  // agent must not receive. Once the host closes its copy, the read end
  // reports a broken pipe only if no one else holds one.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &inheritable, 0));

  asio::thread_pool pool{1};
  TestLayout layout("", DUVOVU_WINDOWS_PROBE);
  {
    auto pipe = launch_agent(pool.get_executor(), layout.config());
    ASSERT_TRUE(pipe) << pipe.error();
    auto facts = run(pool, exchange(**pipe, "initialize", nullptr));
    ASSERT_TRUE(facts) << facts.error();
    EXPECT_EQ(*facts, (Json{{"console", false},
                            {"inJob", true},
                            {"stdin", "pipe"},
                            {"stdout", "pipe"},
                            {"stderr", "null"}}));

    ::CloseHandle(write_end);
    DWORD available = 0;
    EXPECT_FALSE(::PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr))
        << "the agent inherited a handle it was not given";
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  }
  ::CloseHandle(read_end);
  pool.join();
}

// The protocol suite's time-out case, once the agent has started. Under Wine
// an agent killed while it is still starting leaves its pipe ends open for
// long (Wine's console host for it inherited them), so the suite's own case,
// which times out before the agent is up, is run here in this form. Even a
// started agent's console host lets go of the pipe a moment after the agent
// ends: the next write may still land there, and the read then finds the pipe
// closed. Either way the request fails at once instead of waiting out its
// time limit.
TEST(WindowsLaunch, AfterATimeOutLaterRequestsFailAtOnce) {
  TaskPool pool;
  TestLayout layout("echo\nsilent\n");
  auto pipe = launch_agent(pool.get_executor(), layout.config(2s));
  ASSERT_TRUE(pipe) << pipe.error();
  ASSERT_TRUE(run(pool, exchange(**pipe, "status", nullptr)));
  EXPECT_EQ(run(pool, exchange(**pipe, "status", nullptr)).error(), text::kTimedOut);
  EXPECT_TRUE((*pipe)->process().waited());
  const auto later = run(pool, exchange(**pipe, "status", nullptr));
  ASSERT_FALSE(later);
  if (under_wine()) {
    EXPECT_TRUE(later.error() == text::kAgentStopped || later.error() == text::kPipeClosed) << later.error();
  } else {
    EXPECT_EQ(later.error(), text::kAgentStopped);
  }
  pipe->reset();
  pool.join();
}

TEST(WindowsLaunch, TerminatingAProcessThatHasExitedSucceeds) {
  asio::thread_pool pool{1};
  // Without a scenario argument the scripted runtime ends at once.
  platform::LaunchSpec spec{DUVOVU_SCRIPTED_AGENT, {}, platform::Environment{}};
  spec.output = platform::Stdio::piped;
  auto launched = platform::launch(pool.get_executor(), spec);
  ASSERT_TRUE(launched);
  auto& child = *launched;
  auto output = child->take_stdout();
  ASSERT_TRUE(output);
  run(pool, read_to_end(*output));  // its end of the pipe closes as it exits
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(child->terminate());
  run(pool, child->wait());
  EXPECT_TRUE(child->waited());
  pool.join();
}

TEST(WindowsLaunch, ErrorStreamAndExitCodeAreAsAsked) {
  // The host's own standard error is a pipe for the moment, so the probe
  // tells an inherited one from the null device.
  SECURITY_ATTRIBUTES plain{sizeof plain, nullptr, FALSE};
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &plain, 0));
  const HANDLE own_error = ::GetStdHandle(STD_ERROR_HANDLE);
  ::SetStdHandle(STD_ERROR_HANDLE, write_end);
  asio::thread_pool pool{1};
  auto probe = [&](platform::Stdio error) {
    platform::LaunchSpec spec{DUVOVU_WINDOWS_PROBE, {}, platform::Environment{}};
    spec.input = platform::Stdio::piped;
    spec.output = platform::Stdio::piped;
    spec.error = error;
    return platform::launch(pool.get_executor(), spec);
  };

  struct Case {
    platform::Stdio error;
    const char* seen;
  };
  for (const auto& [error, seen] : {Case{platform::Stdio::null, "null"}, Case{platform::Stdio::inherited, "pipe"}}) {
    SCOPED_TRACE(seen);
    auto launched = probe(error);
    ASSERT_TRUE(launched);
    auto& child = *launched;
    auto requests = child->take_stdin();
    auto responses = child->take_stdout();
    // One request, then the end of its input: it answers and ends by itself.
    const auto answer = run(pool, [&]() -> asio::awaitable<std::string> {
      co_await asio::async_write(*requests, asio::buffer(std::string_view("{\"id\":1}\n")),
                                 kNoThrow);
      requests->close();
      co_return co_await read_to_end(*responses);
    }());
    EXPECT_EQ(Json::parse(answer)["result"]["stderr"], seen);
    EXPECT_EQ(run(pool, child->wait()), 0);
  }

  auto launched = probe(platform::Stdio::null);
  ASSERT_TRUE(launched);
  auto& held = *launched;  // its input stays open: it runs until terminated
  EXPECT_TRUE(held->terminate());
  EXPECT_EQ(run(pool, held->wait()), 1);

  ::SetStdHandle(STD_ERROR_HANDLE, own_error);
  ::CloseHandle(write_end);
  ::CloseHandle(read_end);
  pool.join();
}

TEST(WindowsLaunch, OwnExecutableIsTheRunningProgram) {
  const auto path = platform::own_executable();
  ASSERT_TRUE(path);
  EXPECT_EQ(path->filename(), "windows_platform_tests.exe");
  EXPECT_TRUE(std::filesystem::is_regular_file(*path));
}

TEST(WindowsLaunch, HostEndedOutrightLeavesNoAgentBehind) {
  const auto pid_file = temp_root() / "duvovu-grandchild-host-ended";
  TestLayout layout("grandchild " + pid_file.string());

  // The probe host says "ready" on its standard output once its agent has
  // started a grandchild.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE ready_read = nullptr, ready_write = nullptr;
  ASSERT_TRUE(::CreatePipe(&ready_read, &ready_write, &inheritable, 0));
  ::SetHandleInformation(ready_read, HANDLE_FLAG_INHERIT, 0);
  std::wstring command = L"\"" + std::filesystem::path(DUVOVU_LAUNCH_PROBE).wstring() + L"\" \"" +
                         layout.root.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = ready_write;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION host{};
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &host));
  ::CloseHandle(ready_write);
  ::CloseHandle(host.hThread);
  char said[6] = {};
  DWORD got = 0;
  EXPECT_TRUE(::ReadFile(ready_read, said, 5, &got, nullptr));
  ::CloseHandle(ready_read);
  ASSERT_STREQ(said, "ready");

  const long long agent = layout.recorded().at(0)["pid"];
  const long long grandchild = read_number(pid_file);
  ASSERT_TRUE(process_alive(agent));
  ASSERT_TRUE(process_alive(grandchild));
  // As Task Manager's "End task" would.
  ::TerminateProcess(host.hProcess, 1);
  ::WaitForSingleObject(host.hProcess, INFINITE);
  ::CloseHandle(host.hProcess);
  EXPECT_TRUE(gone_within(agent, 5s));
  EXPECT_TRUE(gone_within(grandchild, 5s));
}

}  // namespace
}  // namespace duvovu::testing
