// One desktop host per user on Linux, through the real lock and socket in a
// throw-away home: hand-overs despite idle connections, one place for every
// session, refused squatted folders, and the quit request's answer.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "autostart_home.hpp"
#include "platform/single_instance.hpp"

namespace duvovu::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::InstanceOutcome;
using platform::QuitOutcome;
using platform::WindowState;

const std::string kId = "com.quenrich.corvanta.bridge";

struct InstanceHome : AutostartHome {
  fs::path folder = home / "config" / (kId + ".instance");
};

bool reaches(const std::atomic<int>& counter, int value) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (counter.load() < value) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return counter.load() == value;
}

// A connection to the running instance that says nothing.
int idle_connection(const fs::path& socket_path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << socket_path;
  return fd;
}

TEST(SingleInstance, IdleConnectionsDoNotKeepALaterLaunchFromHandingOver) {
  InstanceHome home;
  std::atomic<int> shown{0};
  auto first = platform::claim_instance(kId, [&] { ++shown; });
  ASSERT_EQ(first.outcome, InstanceOutcome::first);

  // Eight, and then more than the instance serves at once.
  for (int idle : {8, 40}) {
    std::vector<int> held;
    for (int i = 0; i < idle; ++i) held.push_back(idle_connection(home.folder / "instance.sock"));
    const int before = shown.load();
    auto later = platform::claim_instance(kId, [] {});
    EXPECT_EQ(later.outcome, InstanceOutcome::handed_over) << idle << " idle connections";
    EXPECT_FALSE(later.lock);
    EXPECT_TRUE(reaches(shown, before + 1));
    for (int fd : held) ::close(fd);
  }
}

TEST(SingleInstance, EverySessionOfTheUserFindsTheSameInstance) {
  InstanceHome home;
  const fs::path runtime = home.home / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  std::optional<platform::InstanceClaim> first;
  {
    ScopedVariable in_session("XDG_RUNTIME_DIR", runtime.string());
    first = platform::claim_instance(kId, [] {}, [] { return WindowState::hidden; });
    ASSERT_EQ(first->outcome, InstanceOutcome::first);
  }
  ScopedVariable no_session("XDG_RUNTIME_DIR", std::nullopt);
  EXPECT_EQ(platform::claim_instance(kId, [] {}).outcome, InstanceOutcome::handed_over);
  EXPECT_TRUE(fs::is_empty(runtime));
}

TEST(SingleInstance, ALaunchThatGetsNoAnswerEndsInsteadOfBecomingASecondInstance) {
  InstanceHome home;
  // The lock is held, but nothing answers (an instance still stuck in its start).
  auto first = platform::claim_instance(kId, [] {});
  ASSERT_EQ(first.outcome, InstanceOutcome::first);
  fs::remove(home.folder / "instance.sock");
  auto later = platform::claim_instance(kId, [] {});
  EXPECT_EQ(later.outcome, InstanceOutcome::refused);
  EXPECT_EQ(later.reason, platform::kNoAnswer);
  EXPECT_FALSE(later.lock);

  // Once the holder has gone, the next launch is first.
  first.lock.reset();
  EXPECT_EQ(platform::claim_instance(kId, [] {}).outcome, InstanceOutcome::first);
}

TEST(SingleInstance, AFolderThatIsNotPrivatelyOursIsRefused) {
  const std::string refusal = " must be a private folder of yours (mode 0700)";
  const std::string parent_refusal = " must be yours and writable only by you";
  struct Case {
    const char* name;
    void (*squat)(const fs::path& folder, const fs::path& home);
    bool names_parent = false;  // the refusal names the config folder
  };
  const Case cases[] = {
      {"open to the group and others", [](const fs::path& folder, const fs::path&) {
         fs::create_directories(folder);
         ::chmod(folder.c_str(), 0755);
       }},
      {"owned by another user", [](const fs::path& folder, const fs::path&) {
         fs::create_directories(folder);
         ::chmod(folder.c_str(), 0700);
         ASSERT_EQ(::chown(folder.c_str(), ::getuid() == 65534 ? 65533 : 65534, -1), 0) << "the test needs root";
       }},
      {"a link to a private folder", [](const fs::path& folder, const fs::path& home) {
         fs::create_directories(home / "elsewhere");
         ::chmod((home / "elsewhere").c_str(), 0700);
         fs::create_directories(folder.parent_path());
         fs::create_directory_symlink(home / "elsewhere", folder);
       }},
      {"a file", [](const fs::path& folder, const fs::path&) {
         fs::create_directories(folder.parent_path());
         std::ofstream(folder) << "x";
       }},
      // Whoever may write in the config folder can rename a private instance folder away.
      {"in a config folder the group may write to", [](const fs::path& folder, const fs::path&) {
         fs::create_directories(folder);
         ::chmod(folder.c_str(), 0700);
         ::chmod(folder.parent_path().c_str(), 0775);
       }, true},
      {"in a config folder anyone may write to, sticky", [](const fs::path& folder, const fs::path&) {
         fs::create_directories(folder);
         ::chmod(folder.c_str(), 0700);
         ::chmod(folder.parent_path().c_str(), 01777);
       }, true},
      {"in a config folder of another user", [](const fs::path& folder, const fs::path&) {
         fs::create_directories(folder);
         ::chmod(folder.c_str(), 0700);
         ::chmod(folder.parent_path().c_str(), 0755);
         ASSERT_EQ(::chown(folder.parent_path().c_str(), ::getuid() == 65534 ? 65533 : 65534, -1), 0)
             << "the test needs root";
       }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstanceHome home;
    c.squat(home.folder, home.home);
    auto claim = platform::claim_instance(kId, [] {});
    EXPECT_EQ(claim.outcome, InstanceOutcome::refused);
    EXPECT_EQ(claim.reason, c.names_parent ? "the folder " + home.folder.parent_path().string() + parent_refusal
                                           : "the folder " + home.folder.string() + refusal);
    EXPECT_FALSE(claim.lock);
    EXPECT_EQ(platform::quit_running_instance(kId, 1s), QuitOutcome::failed);
  }
}

// A config folder the host makes itself is private, whatever the umask.
TEST(SingleInstance, TheConfigFolderItMakesIsPrivate) {
  InstanceHome home;
  fs::remove_all(home.folder.parent_path());
  const mode_t old_mask = ::umask(002);
  auto claim = platform::claim_instance(kId, [] {});
  ::umask(old_mask);
  EXPECT_EQ(claim.outcome, InstanceOutcome::first) << claim.reason;
  EXPECT_EQ(fs::status(home.folder.parent_path()).permissions(), fs::perms::owner_all);
}

TEST(SingleInstance, AQuitRequestIsAnsweredWithTheWindowsState) {
  for (auto state : {WindowState::hidden, WindowState::shown}) {
    InstanceHome home;
    EXPECT_EQ(platform::quit_running_instance(kId, 1s), QuitOutcome::none_running);
    std::unique_ptr<platform::InstanceLock> lock;
    std::future<void> ended;
    auto first = platform::claim_instance(kId, [] {}, [&] {
      // The quit runs on: the lock goes once this answer is sent.
      ended = std::async(std::launch::async, [&] { lock.reset(); });
      return state;
    });
    ASSERT_EQ(first.outcome, InstanceOutcome::first);
    lock = std::move(first.lock);
    EXPECT_EQ(platform::quit_running_instance(kId, 30s),
              state == WindowState::shown ? QuitOutcome::ended_shown : QuitOutcome::ended_hidden);
    ended.wait();
    EXPECT_EQ(platform::quit_running_instance(kId, 1s), QuitOutcome::none_running);
  }
}

}  // namespace
}  // namespace duvovu::testing
