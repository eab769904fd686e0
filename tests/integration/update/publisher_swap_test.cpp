// The publisher check verifies the very bytes the host holds: another process
// of the same user that renames a publisher-signed file over every file
// written under the temporary root (the old way to get an unsigned installer
// past the check) changes nothing.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

#include <map>

#include "update_session.hpp"

namespace duvovu::testing {
namespace {

// Renames a copy of `planted` over each file under `root` (one level of
// folders deep) the moment it is created and again when it is closed.
class PublisherSwapper {
 public:
  PublisherSwapper(std::filesystem::path root, const std::filesystem::path& planted) : root_(std::move(root)) {
    std::filesystem::copy_file(planted, root_ / "planted");
    watch_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ::inotify_add_watch(watch_, root_.c_str(), IN_CREATE | IN_ONLYDIR);
    thread_ = std::thread([this] { run(); });
  }
  ~PublisherSwapper() {
    const std::uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    thread_.join();
    ::close(watch_);
    ::close(stop_);
    std::filesystem::remove(root_ / "planted");
  }

 private:
  void run() {
    std::map<int, std::filesystem::path> folders;
    pollfd waits[] = {{watch_, POLLIN, 0}, {stop_, POLLIN, 0}};
    while (::poll(waits, 2, -1) >= 0 && !(waits[1].revents & POLLIN)) {
      alignas(inotify_event) char buffer[4096];
      const ssize_t length = ::read(watch_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0) continue;
        if (event->mask & IN_ISDIR) {
          const auto folder = root_ / event->name;
          folders[::inotify_add_watch(watch_, folder.c_str(), IN_CREATE | IN_CLOSE_WRITE)] = folder;
        } else if (folders.contains(event->wd)) {
          const auto file = folders[event->wd] / event->name;
          if (file.extension() == ".swap") continue;
          std::error_code error;
          std::filesystem::copy_file(root_ / "planted", file.string() + ".swap", error);
          std::filesystem::rename(file.string() + ".swap", file, error);
        }
      }
    }
  }

  std::filesystem::path root_;
  int watch_ = -1;
  int stop_ = ::eventfd(0, EFD_CLOEXEC);
  std::thread thread_;
};

TEST(PublisherCheck, AnInstallerSwappedForASignedOneIsRefusedEveryTime) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    Scenario scenario("publisher-swap-" + std::to_string(round));
    scenario.use_installer("unsigned.exe");  // release-signed and listed, but not by the publisher
    CheckSession session(scenario);
    {
      PublisherSwapper swapper(session.context.temp_root, scenario.release.dir / "setup.exe");
      session.check();
    }
    EXPECT_EQ(session.message(), unavailable("The Windows installer publisher could not be verified"));
    EXPECT_EQ(session.agent_saw(), std::vector<std::string>{"releasePolicy"});
  }
}

}  // namespace
}  // namespace duvovu::testing
