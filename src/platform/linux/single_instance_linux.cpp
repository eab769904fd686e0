// One desktop host per user on Linux.
//
// The first instance holds an exclusive lock on a file in the user's
// instance folder (instance_folder_linux.hpp) for as long as it lives, and listens
// on a Unix socket beside it. A later launch finds the lock taken, connects,
// says "show" and leaves once answered; a "--quit" launch says "quit", hears
// whether the window was shown, and then waits for the lock to be let go.
//
// The lock, not the socket, decides who is first: the kernel drops it when
// its holder dies however it dies, so a socket left behind by a crash is
// simply replaced, and two launches racing each other cannot both win. A
// launch that finds the lock held and gets no answer ends; it never runs as
// a second host beside one that is busy or stuck.
//
// The running instance serves every connection at once, each for a short
// time, so connections that say nothing cannot hold a real launch off.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/instance_hand_over.hpp"
#include "platform/linux/instance_folder_linux.hpp"
#include "platform/single_instance.hpp"

namespace duvovu::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace hand_over;

constexpr std::string_view kLockFile = "instance.lock";
constexpr std::string_view kSocketFile = "instance.sock";

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::optional<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

bool write_line(int fd, std::string_view text) {
  std::string bytes = std::string(text) + "\n";
  std::string_view rest = bytes;
  while (!rest.empty()) {
    ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads one short line (without its line feed); nothing on timeout or error.
std::optional<std::string> read_line(int fd, Clock::time_point deadline) {
  std::string line;
  while (line.size() < kMaxLine) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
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

// Takes the lock without waiting. True when taken; `held` tells a lock held
// by another instance from a failure.
bool try_lock(int fd, bool& held) {
  int locked;
  while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  held = locked != 0 && errno == EWOULDBLOCK;
  return locked == 0;
}

class PosixInstanceLock final : public InstanceLock {
 public:
  PosixInstanceLock(posix::InstanceFolder folder, int lock_fd, int listen_fd, std::function<void()> on_second_launch,
                    std::function<WindowState()> on_quit_request)
      : folder_(std::move(folder)),
        lock_fd_(lock_fd),
        listen_fd_(listen_fd),
        on_second_launch_(std::move(on_second_launch)),
        on_quit_request_(std::move(on_quit_request)) {
    if (listen_fd_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this] { serve(); });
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
      ::unlinkat(folder_.fd, std::string(kSocketFile).c_str(), 0);
      close_fd(listen_fd_);
    }
    close_fd(lock_fd_);
  }

 private:
  struct Client {
    int fd;
    Clock::time_point deadline;
    std::string line;
  };

  void serve() {
    std::vector<Client> clients;
    for (;;) {
      std::vector<pollfd> entries{{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
      for (const auto& client : clients) entries.push_back({client.fd, POLLIN, 0});
      auto next = Clock::time_point::max();
      for (const auto& client : clients) next = std::min(next, client.deadline);
      int timeout = -1;
      if (next != Clock::time_point::max()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<long long>(left + 1, 0, 60'000));
      }
      int ready = ::poll(entries.data(), entries.size(), timeout);
      if (ready < 0 && errno != EINTR) break;
      if (entries[0].revents != 0) break;
      // Requests first, from the clients the poll covered.
      for (std::size_t i = 0; ready > 0 && i < clients.size(); ++i) {
        if (entries[i + 2].revents != 0 && !take_input(clients[i])) close_fd(clients[i].fd);
      }
      const auto now = Clock::now();
      for (auto& client : clients)
        if (client.fd >= 0 && client.deadline <= now) close_fd(client.fd);
      std::erase_if(clients, [](const Client& client) { return client.fd < 0; });
      if (ready > 0 && (entries[1].revents & POLLIN) != 0) accept_clients(clients);
    }
    for (auto& client : clients) close_fd(client.fd);
  }

  void accept_clients(std::vector<Client>& clients) {
    for (;;) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return;
      if (!peer_is_this_user(fd)) {
        ::close(fd);
        continue;
      }
      if (clients.size() >= kMaxClients) {
        // The one that has said nothing the longest makes room.
        ::close(clients.front().fd);
        clients.erase(clients.begin());
      }
      clients.push_back({fd, Clock::now() + kRequestPatience, {}});
    }
  }

  // Reads what the client sent; false once it is done with (answered, gone,
  // or talking nonsense).
  bool take_input(Client& client) {
    char buffer[kMaxLine];
    ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    if (n == 0) return false;
    client.line.append(buffer, static_cast<std::size_t>(n));
    auto end = client.line.find('\n');
    if (end == std::string::npos) return client.line.size() < kMaxLine;
    const std::string request = client.line.substr(0, end);
    if (request == kShowRequest) {
      if (on_second_launch_) on_second_launch_();
      write_line(client.fd, kAcknowledge);
    } else if (request == kQuitRequest && on_quit_request_) {
      write_line(client.fd, on_quit_request_() == WindowState::shown ? kShownReply : kHiddenReply);
    }
    return false;
  }

  posix::InstanceFolder folder_;
  int lock_fd_;
  int listen_fd_;
  std::function<void()> on_second_launch_;
  std::function<WindowState()> on_quit_request_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

// Connects to the running instance, makes `request` and returns its answer;
// nothing when no answer came in time.
std::optional<std::string> ask_running_instance(const posix::InstanceFolder& folder, std::string_view request) {
  auto address = socket_address(folder.entry(kSocketFile));
  if (!address) return std::nullopt;
  const auto give_up = Clock::now() + kConnectPatience;
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
      std::optional<std::string> answer;
      if (peer_is_this_user(fd) && write_line(fd, request)) answer = read_line(fd, Clock::now() + kReplyPatience);
      ::close(fd);
      return answer;
    }
    const int error = errno;
    ::close(fd);
    // The first instance may hold the lock but not listen yet, or have its
    // queue of waiting connections full.
    if (error != ENOENT && error != ECONNREFUSED && error != EAGAIN) return std::nullopt;
    if (Clock::now() >= give_up) return std::nullopt;
    std::this_thread::sleep_for(50ms);
  }
}

}  // namespace

InstanceClaim claim_instance(std::string_view identifier, std::function<void()> on_second_launch,
                             std::function<WindowState()> on_quit_request) {
  auto folder = posix::open_instance_folder(identifier, /*create=*/true);
  if (!folder) return {InstanceOutcome::refused, nullptr, folder.error()};
  const std::string lock_path = folder->path / kLockFile;
  int lock_fd = ::openat(folder->fd, std::string(kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return {InstanceOutcome::refused, nullptr, "the file " + lock_path + " cannot be opened"};
  bool held = false;
  if (!try_lock(lock_fd, held)) {
    if (!held) {
      ::close(lock_fd);
      return {InstanceOutcome::refused, nullptr, "the file " + lock_path + " cannot be locked"};
    }
    if (ask_running_instance(*folder, kShowRequest)) {
      ::close(lock_fd);
      return {InstanceOutcome::handed_over, nullptr, {}};
    }
    // No answer: unless the running instance has ended meanwhile, this
    // launch ends too.
    if (!try_lock(lock_fd, held)) {
      ::close(lock_fd);
      return {InstanceOutcome::refused, nullptr, std::string(kNoAnswer)};
    }
  }

  // First: whatever socket file is there was left by an instance that is gone.
  ::unlinkat(folder->fd, std::string(kSocketFile).c_str(), 0);
  auto address = socket_address(folder->entry(kSocketFile));
  int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd >= 0 && (!address || ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
                         ::listen(listen_fd, SOMAXCONN) != 0)) {
    close_fd(listen_fd);
  }
  return {InstanceOutcome::first,
          std::make_unique<PosixInstanceLock>(std::move(*folder), lock_fd, listen_fd, std::move(on_second_launch),
                                              std::move(on_quit_request)),
          {}};
}

QuitOutcome quit_running_instance(std::string_view identifier, std::chrono::milliseconds patience) {
  auto path = posix::instance_folder_path(identifier);
  if (!path) return QuitOutcome::failed;
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(*path, error))) {
    return error && error != std::errc::no_such_file_or_directory ? QuitOutcome::failed : QuitOutcome::none_running;
  }
  auto folder = posix::open_instance_folder(identifier, /*create=*/false);
  if (!folder) return QuitOutcome::failed;
  int lock_fd = ::openat(folder->fd, std::string(kLockFile).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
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
    if (auto answer = ask_running_instance(*folder, kQuitRequest)) {
      const auto give_up = Clock::now() + patience;
      while (Clock::now() < give_up) {
        if (lock_is_free()) {
          outcome = *answer == kShownReply ? QuitOutcome::ended_shown : QuitOutcome::ended_hidden;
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
