// The publisher check on Windows: the real tool (WinVerifyTrust, then the
// signer's O and CN) on installers signed by osslsigncode, reached through
// the host's own check, which holds the copy and hands the tool its handle.
// The fixtures' root is trusted in the Wine prefix's machine root store for
// the suite's duration only.
#include <gtest/gtest.h>
#include <windows.h>

#include <asio/thread_pool.hpp>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "test_layout.hpp"
#include "trusted_root.hpp"
#include "update/publisher/publisher_check.hpp"
#include "windows_test_support.hpp"

namespace duvovu::testing {
namespace {

const std::filesystem::path kFixtures = DUVOVU_PUBLISHER_FIXTURES;

std::vector<std::uint8_t> fixture(const std::string& name) {
  std::ifstream in(kFixtures / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string fixture_text(const std::string& name) {
  auto bytes = fixture(name);
  return {bytes.begin(), bytes.end()};
}

const TrustedPublisher kPublisher{"Quenrich Test", "Quenrich Test Publisher", ""};

bool verified(const std::string& installer, const TrustedPublisher& publisher) {
  const auto root = fresh_directory("publisher");
  asio::thread_pool pool{1};
  const PublisherCheckOptions options{.tool = DUVOVU_PUBLISHER_TOOL, .trust_anchors = {}};
  const bool passed = run(pool, publisher_verified(fixture(installer), installer, publisher, root, options));
  pool.join();
  EXPECT_TRUE(std::filesystem::is_empty(root)) << "the copy outlived the check";
  std::filesystem::remove_all(root);
  return passed;
}

TEST(WindowsPublisherCheck, OnlyTheTrustedSubjectOnAValidChainPasses) {
  // Before the root is trusted, the chain ends at an unknown root.
  EXPECT_FALSE(verified("setup.exe", kPublisher)) << "untrusted root";

  TrustedRoot root(fixture_text("root.pem"));
  ASSERT_TRUE(root.trusted());
  TrustedPublisher pinned = kPublisher;
  pinned.fingerprint = fixture_text("publisher.sha256");
  TrustedPublisher other_case = kPublisher;
  other_case.common_name = "quenrich test publisher";
  struct Row {
    const char* installer;
    const TrustedPublisher& publisher;
    bool passes;
  };
  const Row rows[] = {
      {"setup.exe", kPublisher, true},
      {"renewed.exe", kPublisher, true},      // new key, same subject
      {"impostor.exe", kPublisher, false},    // another O under the same root
      {"unsigned.exe", kPublisher, false},
      {"broken.exe", kPublisher, false},      // a byte changed after signing
      {"expired.exe", kPublisher, false},     // expired, no timestamp
      {"setup.exe", pinned, true},
      {"renewed.exe", pinned, false},
      {"setup.exe", other_case, false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(verified(row.installer, row.publisher), row.passes)
        << row.installer << " for " << row.publisher.common_name << " " << row.publisher.fingerprint;
}

// Another process of the same user renames a publisher-signed file over
// every file in the check's folders, as fast as it can, while an installer
// the publisher never signed is checked. The copy is held without delete
// sharing until the tool has ended, and the tool reads it through its handle:
// refused every time. (Renames that land once the check has let the copy go
// change nothing.)
TEST(WindowsPublisherCheck, AnInstallerSwappedForASignedOneIsRefusedEveryTime) {
  TrustedRoot trusted(fixture_text("root.pem"));
  ASSERT_TRUE(trusted.trusted());
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const auto root = fresh_directory("publisher-swap");
    const auto planted = fresh_directory("publisher-planted");
    std::atomic<bool> stop = false;
    std::thread swapper([&] {
      int n = 0;
      while (!stop) {
        std::error_code error;
        for (const auto& folder : std::filesystem::directory_iterator(root, error)) {
          for (const auto& file : std::filesystem::directory_iterator(folder.path(), error)) {
            const auto copy = planted / std::to_string(n++);
            if (!::CopyFileW((kFixtures / "setup.exe").c_str(), copy.c_str(), TRUE)) continue;
            if (!::MoveFileExW(copy.c_str(), file.path().c_str(), MOVEFILE_REPLACE_EXISTING)) ::DeleteFileW(copy.c_str());
          }
        }
      }
    });
    asio::thread_pool pool{1};
    const PublisherCheckOptions options{.tool = DUVOVU_PUBLISHER_TOOL, .trust_anchors = {}};
    const bool passed = run(pool, publisher_verified(fixture("unsigned.exe"), "setup.exe", kPublisher, root, options));
    stop = true;
    swapper.join();
    pool.join();
    EXPECT_FALSE(passed);
    std::filesystem::remove_all(root);
    std::filesystem::remove_all(planted);
  }
}

// A tool past its time limit ends in its job, with the child it started.
TEST(WindowsPublisherCheck, AToolPastItsTimeLimitIsEndedWithWhatItStarted) {
  const auto dir = fresh_directory("endless-tool");
  const auto child_file = dir / "child";
  ASSERT_TRUE(::SetEnvironmentVariableW(L"DUVOVU_TOOL_CHILD_FILE", child_file.c_str()));
  // Wine may end the tool before it has written the number: then once more, with longer.
  for (const auto limit : {std::chrono::milliseconds(1000), std::chrono::milliseconds(4000),
                           std::chrono::milliseconds(15000)}) {
    const auto root = fresh_directory("publisher");
    asio::thread_pool pool{1};
    const PublisherCheckOptions options{.tool = DUVOVU_ENDLESS_TOOL, .trust_anchors = {}, .time_limit = limit};
    EXPECT_FALSE(run(pool, publisher_verified(fixture("setup.exe"), "setup.exe", kPublisher, root, options)));
    pool.join();
    EXPECT_TRUE(std::filesystem::is_empty(root)) << "the copy outlived the check";
    std::filesystem::remove_all(root);
    if (std::filesystem::exists(child_file)) break;
  }
  ::SetEnvironmentVariableW(L"DUVOVU_TOOL_CHILD_FILE", nullptr);
  DWORD pid = 0;
  std::ifstream(child_file) >> pid;
  ASSERT_NE(pid, 0u) << "the tool never wrote its child's number";
  // Gone already, or ending: a job ends its processes as it closes.
  if (HANDLE child = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid)) {
    const DWORD waited = ::WaitForSingleObject(child, 10000);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the tool's child still runs";
    if (waited != WAIT_OBJECT_0) ::TerminateProcess(child, 1);
    ::CloseHandle(child);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace duvovu::testing
