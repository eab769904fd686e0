// One desktop host per user: claims and hand-overs through the real mutex and pipe.
#include <windows.h>

// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/single_instance.hpp"
#include "platform/windows/win32_helpers_windows.hpp"

namespace duvovu::testing {
namespace {

using namespace std::chrono_literals;
using platform::InstanceOutcome;
using platform::windows::UniqueHandle;

std::string fresh_identifier() {
  return "com.quenrich.corvanta.bridge.test" + std::to_string(std::random_device()());
}

// The names the instance takes for `identifier`: its mutex and its pipe.
std::wstring object_name(const std::string& identifier, const wchar_t* prefix) {
  return prefix + std::wstring(identifier.begin(), identifier.end()) + L"." + *platform::windows::current_user_sid() +
         L".instance";
}

bool reaches(const std::atomic<int>& counter, int value) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (counter.load() < value) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return counter.load() == value;
}

TEST(SingleInstance, LaterLaunchesHandOverUntilTheFirstLetsGo) {
  const std::string identifier = fresh_identifier();
  std::atomic<int> shown{0};
  auto first = platform::claim_instance(identifier, [&] { ++shown; });
  ASSERT_EQ(first.outcome, InstanceOutcome::first);
  ASSERT_TRUE(first.lock);

  // Many in a row, each taken as soon as the one before it is: every one
  // hands over, none goes on as a second instance.
  constexpr int kLaunches = 200;
  std::atomic<int> wrongly_shown{0};
  for (int launch = 1; launch <= kLaunches; ++launch) {
    auto later = platform::claim_instance(identifier, [&] { ++wrongly_shown; });
    EXPECT_EQ(later.outcome, InstanceOutcome::handed_over);
    EXPECT_FALSE(later.lock);
    EXPECT_TRUE(reaches(shown, launch));
  }
  // Another product identifier is another instance.
  auto other = platform::claim_instance(identifier + ".other", [] {});
  EXPECT_EQ(other.outcome, InstanceOutcome::first);

  first.lock.reset();
  auto next = platform::claim_instance(identifier, [] {});
  EXPECT_EQ(next.outcome, InstanceOutcome::first);
  EXPECT_EQ(shown.load(), kLaunches);
  EXPECT_EQ(wrongly_shown.load(), 0);
}

TEST(SingleInstance, IdleConnectionsDoNotKeepALaterLaunchFromHandingOver) {
  const std::string identifier = fresh_identifier();
  std::atomic<int> shown{0};
  auto first = platform::claim_instance(identifier, [&] { ++shown; });
  ASSERT_EQ(first.outcome, InstanceOutcome::first);

  // Eight, and then more than the instance serves at once.
  const std::wstring pipe = object_name(identifier, L"\\\\.\\pipe\\");
  for (int idle : {8, 40}) {
    std::vector<UniqueHandle> held;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (static_cast<int>(held.size()) < idle) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "only " << held.size() << " connections within 60 s";
      UniqueHandle connection(::CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
      if (connection) {
        held.push_back(std::move(connection));
        continue;
      }
      // Every instance taken, or (between the instance that was just taken
      // and the next one the server makes) none there at all.
      const DWORD error = ::GetLastError();
      ASSERT_TRUE(error == ERROR_PIPE_BUSY || error == ERROR_FILE_NOT_FOUND) << "error " << error;
      if (error == ERROR_PIPE_BUSY) ::WaitNamedPipeW(pipe.c_str(), 1000);
      else std::this_thread::sleep_for(20ms);
    }
    const int before = shown.load();
    auto later = platform::claim_instance(identifier, [] {});
    EXPECT_EQ(later.outcome, InstanceOutcome::handed_over) << idle << " idle connections";
    EXPECT_TRUE(reaches(shown, before + 1));
  }
}

// An instance started as administrator holds a mutex a normal launch may not
// open. Elevation is not available under Wine; a mutex whose security admits
// no one gives the launch the same refusal.
TEST(SingleInstance, AnInstanceThatCannotBeOpenedIsNeverJoinedByASecondOne) {
  const std::string identifier = fresh_identifier();
  SECURITY_DESCRIPTOR nobody{};
  ASSERT_TRUE(::InitializeSecurityDescriptor(&nobody, SECURITY_DESCRIPTOR_REVISION));
  ACL empty{};
  ASSERT_TRUE(::InitializeAcl(&empty, sizeof empty, ACL_REVISION));
  ASSERT_TRUE(::SetSecurityDescriptorDacl(&nobody, TRUE, &empty, FALSE));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &nobody, FALSE};
  UniqueHandle elevated(::CreateMutexW(&attributes, FALSE, object_name(identifier, L"Global\\").c_str()));
  ASSERT_TRUE(elevated);

  auto launch = platform::claim_instance(identifier, [] {});
  EXPECT_EQ(launch.outcome, InstanceOutcome::running_elevated);
  EXPECT_FALSE(launch.lock);
  EXPECT_EQ(platform::quit_running_instance(identifier, 1s), platform::QuitOutcome::failed);

  elevated.reset();
  EXPECT_EQ(platform::claim_instance(identifier, [] {}).outcome, InstanceOutcome::first);
}

TEST(SingleInstance, ALaunchThatGetsNoAnswerEndsInsteadOfBecomingASecondInstance) {
  const std::string identifier = fresh_identifier();
  // The mutex is there, but nothing listens (an instance still in its start).
  UniqueHandle stuck(::CreateMutexW(nullptr, FALSE, object_name(identifier, L"Global\\").c_str()));
  ASSERT_TRUE(stuck);
  auto launch = platform::claim_instance(identifier, [] {});
  EXPECT_EQ(launch.outcome, InstanceOutcome::refused);
  EXPECT_EQ(launch.reason, platform::kNoAnswer);
  EXPECT_FALSE(launch.lock);
}

// Each end of a hand-over goes on only with a peer of its own user: this
// process and its children are; a process whose user cannot be seen (its
// security admits no one) is not trusted. Wine runs everything as one user,
// so a peer of another user cannot be made here.
TEST(SingleInstance, APeerCountsAsOursOnlyWhenItsUserCanBeSeenAndIsOurs) {
  EXPECT_TRUE(platform::windows::runs_as_this_user(::GetCurrentProcessId()));
  SECURITY_DESCRIPTOR nobody{};
  ASSERT_TRUE(::InitializeSecurityDescriptor(&nobody, SECURITY_DESCRIPTOR_REVISION));
  ACL empty{};
  ASSERT_TRUE(::InitializeAcl(&empty, sizeof empty, ACL_REVISION));
  ASSERT_TRUE(::SetSecurityDescriptorDacl(&nobody, TRUE, &empty, FALSE));
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "admits no one" : "default security");
    SECURITY_ATTRIBUTES attributes{sizeof attributes, hidden ? &nobody : nullptr, FALSE};
    std::wstring line = L"\"" + (platform::windows::system_folder() / L"cmd.exe").wstring() + L"\" /c exit 0";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), &attributes, nullptr, FALSE, CREATE_SUSPENDED | CREATE_NO_WINDOW,
                                 nullptr, nullptr, &startup, &child));
    EXPECT_EQ(platform::windows::runs_as_this_user(child.dwProcessId), !hidden);
    ::TerminateProcess(child.hProcess, 0);
    ::WaitForSingleObject(child.hProcess, INFINITE);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
  }
}

// The pipe admits this user and SYSTEM, and nobody else: not the Everyone
// read access Windows' default pipe security gives.
TEST(SingleInstance, ThePipeAdmitsOnlyThisUserAndSystem) {
  const std::string identifier = fresh_identifier();
  auto first = platform::claim_instance(identifier, [] {});
  ASSERT_EQ(first.outcome, InstanceOutcome::first);
  const std::wstring pipe = object_name(identifier, L"\\\\.\\pipe\\");
  UniqueHandle connection;
  while (!(connection = UniqueHandle(::CreateFileW(pipe.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr))))
    ASSERT_TRUE(::GetLastError() == ERROR_PIPE_BUSY && ::WaitNamedPipeW(pipe.c_str(), 1000));
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(::GetSecurityInfo(connection.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr);
  std::vector<std::wstring> admitted;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, i, &ace));
    ASSERT_EQ(static_cast<ACE_HEADER*>(ace)->AceType, ACCESS_ALLOWED_ACE_TYPE);
    LPWSTR sid = nullptr;
    ASSERT_TRUE(::ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &sid));
    admitted.emplace_back(sid);
    ::LocalFree(sid);
  }
  ::LocalFree(descriptor);
  EXPECT_EQ(admitted, (std::vector<std::wstring>{*platform::windows::current_user_sid(), L"S-1-5-18"}));
}

}  // namespace
}  // namespace duvovu::testing
