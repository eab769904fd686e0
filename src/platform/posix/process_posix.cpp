// Child processes on Linux.
//
// Containment stands in for a kill-on-close job: the agent leads its own
// process group and gets a parent-death signal, and a small watchdog process,
// tied to the host by a pipe, kills the whole group once that pipe closes —
// whether the host released the job or died without releasing anything.
#include <fcntl.h>
#include <signal.h>
#include <sys/pidfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/posix/exec_image.hpp"
#include "platform/process.hpp"

namespace duvovu::platform {
namespace {

void ignore_sigpipe_once() {
  // Writing to an agent that has gone must fail with EPIPE, not end the host.
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

void close_quietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void reap_in_background(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

class PosixChild final : public ChildProcess {
 public:
  PosixChild(asio::any_io_executor executor, pid_t pid, int pidfd, int stdin_fd, int stdout_fd)
      : executor_(std::move(executor)), pid_(pid), pidfd_(pidfd), stdin_fd_(stdin_fd), stdout_fd_(stdout_fd) {}

  ~PosixChild() override {
    close_quietly(stdin_fd_);
    close_quietly(stdout_fd_);
    if (!waited_) {
      terminate();
      reap_in_background(pid_);
    }
    close_quietly(pidfd_);
  }

  pid_t pid() const { return pid_; }

  bool terminate() override {
    if (waited_) return true;
    int rc = pidfd_ >= 0 ? static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0))
                         : ::kill(pid_, SIGKILL);
    // ESRCH: it has exited already (a zombie still accepts signals, so this
    // only happens once it was reaped elsewhere).
    return rc == 0 || errno == ESRCH;
  }

  asio::awaitable<void> wait() override {
    if (waited_) co_return;
    if (pidfd_ >= 0) {
      // A pidfd becomes readable when the process exits: no thread, no polling.
      int watch_fd = ::fcntl(pidfd_, F_DUPFD_CLOEXEC, 0);
      if (watch_fd >= 0) {
        asio::posix::stream_descriptor watch(executor_, watch_fd);
        co_await watch.async_wait(asio::posix::stream_descriptor::wait_read, asio::use_awaitable);
      }
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    } else {
      co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
          [pid = pid_](auto handler) {
            std::thread([pid, handler = std::move(handler)]() mutable {
              int status = 0;
              while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
              }
              auto executor = asio::get_associated_executor(handler);
              asio::post(executor, std::move(handler));
            }).detach();
          },
          asio::use_awaitable);
    }
    waited_ = true;
  }

  bool waited() const override { return waited_; }

  std::optional<PipeStream> take_stdin() override { return take(stdin_fd_); }
  std::optional<PipeStream> take_stdout() override { return take(stdout_fd_); }

 private:
  std::optional<PipeStream> take(int& fd) {
    if (fd < 0) return std::nullopt;
    PipeStream stream(executor_, fd);
    fd = -1;
    return stream;
  }

  asio::any_io_executor executor_;
  pid_t pid_;
  int pidfd_;
  int stdin_fd_;
  int stdout_fd_;
  bool waited_ = false;
};

class PosixJob final : public Job {
 public:
  explicit PosixJob(int watchdog_fd) : watchdog_fd_(watchdog_fd) {}
  ~PosixJob() override {
    if (kill_on_close_ && group_ > 0) ::kill(-group_, SIGKILL);
    // The watchdog sees the pipe close and kills the group as well.
    close_quietly(watchdog_fd_);
  }

  bool limit_kill_on_close() override {
    kill_on_close_ = true;
    return true;
  }

  bool assign(ChildProcess& process) override {
    auto* child = dynamic_cast<PosixChild*>(&process);
    if (child == nullptr || child->waited() || group_ != 0) return false;
    pid_t group = child->pid();
    if (::write(watchdog_fd_, &group, sizeof group) != static_cast<ssize_t>(sizeof group)) return false;
    group_ = group;
    return true;
  }

 private:
  int watchdog_fd_;
  pid_t group_ = 0;
  bool kill_on_close_ = false;
};

// Runs in the forked watchdog: only async-signal-safe calls from here on.
[[noreturn]] void run_watchdog(int pipe_fd) {
  ::setsid();  // out of the terminal's reach, so Ctrl-C cannot stop it first
  if (pipe_fd > 0) ::syscall(SYS_close_range, 0u, static_cast<unsigned>(pipe_fd - 1), 0u);
  ::syscall(SYS_close_range, static_cast<unsigned>(pipe_fd + 1), ~0u, 0u);
  pid_t group = 0;
  std::size_t got = 0;
  auto* bytes = reinterpret_cast<char*>(&group);
  while (got < sizeof group) {
    ssize_t n = ::read(pipe_fd, bytes + got, sizeof group - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      ::_exit(0);  // released before anything was assigned
    }
  }
  char ignored;
  while (::read(pipe_fd, &ignored, 1) != 0) {
    if (errno != EINTR) break;
  }
  if (group > 0) ::kill(-group, SIGKILL);
  ::_exit(0);
}

}  // namespace

std::unique_ptr<ChildProcess> launch_hidden(const asio::any_io_executor& executor, const LaunchSpec& spec) {
  ignore_sigpipe_once();

  // Everything the child needs is prepared before fork: after it, the child
  // may only make async-signal-safe calls.
  const ExecImage image(spec);

  int to_child[2] = {-1, -1}, from_child[2] = {-1, -1}, exec_error[2] = {-1, -1};
  int null_device = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  auto close_all = [&] {
    for (int* fd : {&to_child[0], &to_child[1], &from_child[0], &from_child[1], &exec_error[0], &exec_error[1],
                    &null_device})
      close_quietly(*fd);
  };
  if (null_device < 0 || ::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0 ||
      ::pipe2(exec_error, O_CLOEXEC) != 0) {
    close_all();
    return nullptr;
  }

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    close_all();
    return nullptr;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(to_child[0], STDIN_FILENO);
    ::dup2(from_child[1], STDOUT_FILENO);
    ::dup2(null_device, STDERR_FILENO);
    image.exec_in_child(exec_error[1]);
  }

  close_quietly(to_child[0]);
  close_quietly(from_child[1]);
  close_quietly(exec_error[1]);
  close_quietly(null_device);
  const bool executed = child_executed(exec_error[0]);
  exec_error[0] = -1;
  if (!executed) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    close_all();
    return nullptr;
  }
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  return std::make_unique<PosixChild>(executor, pid, pidfd, to_child[1], from_child[0]);
}

std::unique_ptr<Job> create_job() {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return nullptr;
  // Double fork: the watchdog is adopted by init and never becomes our zombie.
  const pid_t middle = ::fork();
  if (middle < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return nullptr;
  }
  if (middle == 0) {
    if (::fork() == 0) run_watchdog(pipe_fds[0]);
    ::_exit(0);
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ::close(pipe_fds[1]);
    return nullptr;
  }
  return std::make_unique<PosixJob>(pipe_fds[1]);
}

Environment copy_environment(std::initializer_list<std::string_view> names) {
  Environment copied;
  for (auto name : names) {
    std::string key(name);
    if (const char* value = std::getenv(key.c_str())) copied.emplace_back(std::move(key), value);
  }
  return copied;
}

std::string_view runtime_file_name() { return "bridge-node"; }

std::optional<std::filesystem::path> own_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return std::nullopt;
  return path;
}

}  // namespace duvovu::platform
