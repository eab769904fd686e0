// One desktop host per user on Linux.
//
// The first instance holds an exclusive lock on a file in the user's runtime
// directory for as long as it lives, and listens on a Unix socket beside it.
// A later launch finds the lock taken, connects, says "show" and leaves; a
// "--quit" launch says "quit" and then waits for the lock to be let go. The
// lock, not the socket file, decides who is first: the kernel drops it when
// its holder dies however it dies, so a socket left behind by a crash is
// simply replaced, and two launches racing each other cannot both win.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/single_instance.hpp"

namespace duvovu::platform {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kShowRequest = "show\n";
constexpr std::string_view kQuitRequest = "quit\n";
constexpr std::string_view kAcknowledge = "ok\n";
// How long a later launch keeps trying while the first one is still coming up.
constexpr auto kConnectPatience = 5s;
constexpr int kReplyTimeoutMs = 5000;

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A directory only this user can enter: owned by us, not a link, no access
// for group or others.
bool is_private_dir(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// $XDG_RUNTIME_DIR when it is what the base-directory rules promise, else a
// private folder of our own under /tmp.
std::optional<std::string> runtime_dir(std::string_view identifier) {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && xdg[0] == '/' && is_private_dir(xdg)) {
    return std::string(xdg);
  }
  std::string fallback = "/tmp/" + std::string(identifier) + "-" + std::to_string(::getuid());
  if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!is_private_dir(fallback)) return std::nullopt;  // someone else's, or loosened: not ours to use
  return fallback;
}

std::optional<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads one short line (without its line feed); nothing on timeout or error.
std::optional<std::string> read_line(int fd, int timeout_ms) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (line.size() < 64) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd entry{fd, POLLIN, 0};
    int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char c;
    ssize_t n = ::recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    line.push_back(c);
  }
  return std::nullopt;
}

bool peer_is_this_user(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::getuid();
}

class PosixInstanceLock final : public InstanceLock {
 public:
  PosixInstanceLock(int lock_fd, int listen_fd, std::string socket_path, std::function<void()> on_second_launch,
                    std::function<void()> on_quit_request)
      : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {
    if (listen_fd_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this, on_second_launch = std::move(on_second_launch),
                           on_quit_request = std::move(on_quit_request)] { serve(on_second_launch, on_quit_request); });
  }

  ~PosixInstanceLock() override {
    if (thread_.joinable()) {
      [[maybe_unused]] auto written = ::write(wake_[1], "x", 1);
      thread_.join();
    }
    close_fd(wake_[0]);
    close_fd(wake_[1]);
    if (listen_fd_ >= 0) {
      // Still under the lock, so this is our socket and not a successor's.
      ::unlink(socket_path_.c_str());
      close_fd(listen_fd_);
    }
    close_fd(lock_fd_);
  }

 private:
  void serve(const std::function<void()>& on_second_launch, const std::function<void()>& on_quit_request) {
    for (;;) {
      pollfd entries[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      int ready = ::poll(entries, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || entries[1].revents != 0) return;
      if ((entries[0].revents & POLLIN) == 0) continue;
      int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      if (peer_is_this_user(client)) {
        auto request = read_line(client, 1000);
        if (request && *request + "\n" == kShowRequest) {
          if (on_second_launch) on_second_launch();
          write_all(client, kAcknowledge);
        } else if (request && *request + "\n" == kQuitRequest && on_quit_request) {
          write_all(client, kAcknowledge);
          on_quit_request();
        }
      }
      ::close(client);
    }
  }

  int lock_fd_;
  int listen_fd_;
  std::string socket_path_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

// Connects to the running instance and asks it to show its window (or to quit).
bool hand_over(const sockaddr_un& address, std::string_view request = kShowRequest) {
  const auto give_up = std::chrono::steady_clock::now() + kConnectPatience;
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      bool delivered = write_all(fd, request) && read_line(fd, kReplyTimeoutMs).has_value();
      ::close(fd);
      return delivered;
    }
    ::close(fd);
    // The first instance may hold the lock but not listen yet.
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(50ms);
  }
}

}  // namespace

InstanceClaim claim_instance(std::string_view identifier, std::function<void()> on_second_launch,
                             std::function<void()> on_quit_request) {
  auto dir = runtime_dir(identifier);
  if (!dir) return {};
  const std::string base = *dir + "/" + std::string(identifier);
  const std::string socket_path = base + ".sock";
  auto address = socket_address(socket_path);
  if (!address) return {};

  int lock_fd = ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return {};
  int locked;
  while ((locked = ::flock(lock_fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    int error = errno;
    ::close(lock_fd);
    if (error == EWOULDBLOCK && hand_over(*address)) return {InstanceOutcome::handed_over, nullptr};
    return {};
  }

  // First: whatever socket file is there was left by an instance that is gone.
  ::unlink(socket_path.c_str());
  int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd >= 0 && (::bind(listen_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
                         ::listen(listen_fd, 4) != 0)) {
    close_fd(listen_fd);
  }
  return {InstanceOutcome::first,
          std::make_unique<PosixInstanceLock>(lock_fd, listen_fd, socket_path, std::move(on_second_launch),
                                              std::move(on_quit_request))};
}

QuitOutcome quit_running_instance(std::string_view identifier, std::chrono::milliseconds patience) {
  auto dir = runtime_dir(identifier);
  if (!dir) return QuitOutcome::failed;
  const std::string base = *dir + "/" + std::string(identifier);
  auto address = socket_address(base + ".sock");
  if (!address) return QuitOutcome::failed;
  int lock_fd = ::open((base + ".lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (lock_fd < 0) return errno == ENOENT ? QuitOutcome::none_running : QuitOutcome::failed;
  // A shared lock is granted once no instance holds the exclusive one; it is
  // dropped at once, so it never keeps a new instance from starting.
  auto lock_is_free = [lock_fd] {
    if (::flock(lock_fd, LOCK_SH | LOCK_NB) != 0) return false;
    ::flock(lock_fd, LOCK_UN);
    return true;
  };
  QuitOutcome outcome = QuitOutcome::none_running;
  if (!lock_is_free()) {
    outcome = QuitOutcome::failed;
    if (hand_over(*address, kQuitRequest)) {
      const auto give_up = std::chrono::steady_clock::now() + patience;
      while (std::chrono::steady_clock::now() < give_up) {
        if (lock_is_free()) {
          outcome = QuitOutcome::ended;
          break;
        }
        std::this_thread::sleep_for(50ms);
      }
    }
  }
  ::close(lock_fd);
  return outcome;
}

}  // namespace duvovu::platform
