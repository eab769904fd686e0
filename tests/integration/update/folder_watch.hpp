#pragma once
// Watches the folders made under `root` as another process of the same user
// could, and calls `on_file` (on a thread of its own) with each file in them
// that an inotify event of `file_events` names, until it is destroyed.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <thread>

namespace duvovu::testing {

class FolderWatch {
 public:
  FolderWatch(std::filesystem::path root, std::uint32_t file_events,
              std::function<void(const std::filesystem::path&)> on_file)
      : root_(std::move(root)), file_events_(file_events), on_file_(std::move(on_file)) {
    ::inotify_add_watch(watch_, root_.c_str(), IN_CREATE | IN_ONLYDIR);
    thread_ = std::thread([this] { run(); });
  }
  ~FolderWatch() {
    const std::uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    thread_.join();
    ::close(watch_);
    ::close(stop_);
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
          folders[::inotify_add_watch(watch_, folder.c_str(), file_events_)] = folder;
        } else if (folders.contains(event->wd)) {
          on_file_(folders[event->wd] / event->name);
        }
      }
    }
  }

  std::filesystem::path root_;
  std::uint32_t file_events_;
  std::function<void(const std::filesystem::path&)> on_file_;
  int watch_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  int stop_ = ::eventfd(0, EFD_CLOEXEC);
  std::thread thread_;
};

}  // namespace duvovu::testing
