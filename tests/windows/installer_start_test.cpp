// The update's installer start on Windows, with a stand-in setup program
// that records how it was started and ends as told; the "--quit" hand-over
// setup programs and the uninstaller use to stop a running host; and the
// removal, at the host's start, of program files setup set aside.
#include <gtest/gtest.h>

#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/replaced_files.hpp"
#include "core/path_text.hpp"
#include "platform/single_instance.hpp"
#include "test_layout.hpp"
#include "update/install/run_installer.hpp"
#include "update/install/windows/elevated_start_windows.hpp"
#include "windows_test_support.hpp"

namespace duvovu::testing {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits until `file` exists; the limit only guards against a hang.
bool appears(const std::filesystem::path& file) {
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (!std::filesystem::exists(file)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Temporary roots named with letters inside and outside the ANSI code page:
// the copy's path must reach the setup program intact.
TEST(InstallerStart, SetupProgramStartsSilentlyFromThePrivateCopy) {
  const auto installer = file_bytes(DUVOVU_SETUP_STANDIN);
  ASSERT_FALSE(installer.empty());
  for (const char* folder : {"plain", "Jos\xC3\xA9", "\xD0\xAE\xD0\xBB\xD0\xB8\xD1\x8F \xE6\x9D\xB1\xE4\xBA\xAC"}) {
    SCOPED_TRACE(folder);
    const auto base = fresh_directory("installer-start");
    const auto root = base / path_from_utf8(folder);
    std::filesystem::create_directories(root);
    asio::thread_pool pool{1};

    const auto started = run(pool, run_installer(installer, "Duvovu_0.3.0_x64-setup.exe", root));
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(appears(root / "setup-record.json"));
    std::ifstream in(root / "setup-record.json", std::ios::binary);
    const auto record = Json::parse(in);
    EXPECT_EQ(record["arguments"], Json::array({"/S"}));
    const auto program = path_from_utf8(record["program"].get<std::string>());
    EXPECT_EQ(program.filename(), "installer.exe");
    EXPECT_EQ(program.parent_path().parent_path(), root);
    pool.join();
    in.close();
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
  }
}

// The update waits for setup: its error status is the update's failure. Either
// way its private copy goes once it has ended.
TEST(InstallerStart, SetupsExitStatusDecides) {
  const auto installer = file_bytes(DUVOVU_SETUP_STANDIN);
  for (const int status : {0, 2}) {
    SCOPED_TRACE(status);
    const auto root = fresh_directory("installer-status");
    std::ofstream(root / "setup-exit-status") << status;
    asio::thread_pool pool{1};
    const auto installed = run(pool, run_installer(installer, "Duvovu_0.3.0_x64-setup.exe", root));
    EXPECT_EQ(installed.has_value(), status == 0);
    EXPECT_TRUE(std::filesystem::exists(root / "setup-record.json"));
    std::filesystem::remove(root / "setup-record.json");
    std::filesystem::remove(root / "setup-exit-status");
    EXPECT_TRUE(std::filesystem::is_empty(root));
    pool.join();
    std::filesystem::remove_all(root);
  }
}

TEST(InstallerStart, DamagedSetupProgramFailsAndLeavesNothingBehind) {
  const auto root = fresh_directory("installer-damaged");
  const std::string damaged = "MZ this was cut short in transit";
  asio::thread_pool pool{1};
  const std::vector<std::uint8_t> bytes(damaged.begin(), damaged.end());
  const auto started = run(pool, run_installer(bytes, "Duvovu_0.3.0_x64-setup.exe", root));
  EXPECT_FALSE(started);
  EXPECT_TRUE(std::filesystem::is_empty(root));
  pool.join();
  std::filesystem::remove_all(root);
}

// Wine elevates a program that asks for it on its own, so the refusal
// Windows gives is not produced here; the decision is checked on its codes.
TEST(InstallerStart, OnlyARefusalForWantOfElevationGoesThroughTheShell) {
  EXPECT_TRUE(needs_elevated_start(740));  // ERROR_ELEVATION_REQUIRED
  for (DWORD other : {ERROR_FILE_NOT_FOUND, ERROR_BAD_EXE_FORMAT, ERROR_ACCESS_DENIED, ERROR_CANCELLED})
    EXPECT_FALSE(needs_elevated_start(other)) << other;
}

// Wine runs "runas" as a plain start, which shows what matters here: the
// shell's start gives the process back, and setup's status is what the wait
// reports, as for a direct start.
TEST(InstallerStart, TheElevatedStartIsWaitedForAndSetupsStatusComesBack) {
  for (const int status : {0, 2}) {
    SCOPED_TRACE(status);
    const auto root = fresh_directory("installer-elevated");
    std::filesystem::create_directories(root / "copy");
    std::filesystem::copy_file(DUVOVU_SETUP_STANDIN, root / "copy" / "installer.exe");
    std::ofstream(root / "setup-exit-status") << status;
    asio::thread_pool pool{1};
    const platform::LaunchSpec setup{root / "copy" / "installer.exe", {"/S"}};
    auto start_and_wait = [&]() -> asio::awaitable<std::optional<int>> {
      auto started = start_elevated(co_await asio::this_coro::executor, setup);
      if (!started || !*started) co_return std::nullopt;
      co_return co_await (*started)->wait();
    };
    EXPECT_EQ(run(pool, start_and_wait()), status);
    EXPECT_TRUE(std::filesystem::exists(root / "setup-record.json"));
    pool.join();
    std::filesystem::remove_all(root);
  }
}

// A program set aside while it still runs stays until nothing runs it; names
// that only look alike are never touched.
TEST(ReplacedFiles, RemovedOnceNothingRunsThem) {
  const auto dir = fresh_directory("replaced");
  std::filesystem::copy_file(DUVOVU_INSTANCE_HOLDER_W, dir / L"corvanta-duvovu.exe");
  std::filesystem::create_directories(dir / "sidecar.replaced-2");
  std::ofstream(dir / "sidecar.replaced-2" / "agent.cjs") << "old";
  for (const char* kept : {"bridge-node.exe", "notes.replaced-", "notes.replaced-1a", "bridge-node.exe.new"})
    std::ofstream(dir / kept) << "kept";

  const std::string identifier = "com.quenrich.corvanta.bridge.replaced-test." + std::to_string(::GetCurrentProcessId());
  const auto ready = dir / "ready";
  std::wstring line = L"\"" + (dir / L"corvanta-duvovu.exe").wstring() + L"\" " +
                      std::wstring(identifier.begin(), identifier.end()) + L" \"" + ready.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION running{};
  ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &running));
  ::CloseHandle(running.hThread);
  ASSERT_TRUE(appears(ready));
  // As setup does it: a running program can be renamed, not deleted.
  std::filesystem::rename(dir / L"corvanta-duvovu.exe", dir / L"corvanta-duvovu.exe.replaced-1");

  remove_replaced_files(dir);
  EXPECT_TRUE(std::filesystem::exists(dir / "corvanta-duvovu.exe.replaced-1"));
  EXPECT_FALSE(std::filesystem::exists(dir / "sidecar.replaced-2"));

  ::TerminateProcess(running.hProcess, 0);
  ::WaitForSingleObject(running.hProcess, INFINITE);
  ::CloseHandle(running.hProcess);
  remove_replaced_files(dir);
  EXPECT_FALSE(std::filesystem::exists(dir / "corvanta-duvovu.exe.replaced-1"));
  for (const char* kept : {"bridge-node.exe", "notes.replaced-", "notes.replaced-1a", "bridge-node.exe.new"})
    EXPECT_TRUE(std::filesystem::exists(dir / kept)) << kept;
  std::filesystem::remove_all(dir);
}

TEST(QuitHandOver, EndsTheRunningInstanceWaitsForItAndSaysWhetherItsWindowWasShown) {
  const std::string identifier = "com.quenrich.corvanta.bridge.quit-test." + std::to_string(::GetCurrentProcessId());
  EXPECT_EQ(platform::quit_running_instance(identifier, 60s), platform::QuitOutcome::none_running);

  for (const auto& [state, outcome] : {std::pair{L"hidden", platform::QuitOutcome::ended_hidden},
                                       std::pair{L"shown", platform::QuitOutcome::ended_shown}}) {
    const auto dir = fresh_directory("quit");
    const auto ready = dir / "ready";
    // Started as a setup program would start it: our environment, no pipes.
    std::wstring line = L"\"" DUVOVU_INSTANCE_HOLDER_W L"\" " + std::wstring(identifier.begin(), identifier.end()) +
                        L" \"" + ready.wstring() + L"\" " + state;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION holder{};
    ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &holder));
    ::CloseHandle(holder.hThread);
    ASSERT_TRUE(appears(ready));

    EXPECT_EQ(platform::quit_running_instance(identifier, 60s), outcome);
    EXPECT_EQ(::WaitForSingleObject(holder.hProcess, 0), WAIT_OBJECT_0);
    DWORD code = 1;
    EXPECT_TRUE(::GetExitCodeProcess(holder.hProcess, &code) && code == 0) << code;
    ::CloseHandle(holder.hProcess);
    EXPECT_EQ(platform::quit_running_instance(identifier, 60s), platform::QuitOutcome::none_running);
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
}  // namespace duvovu::testing
