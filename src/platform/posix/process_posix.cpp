// Child processes on Linux.
//
// Containment stands in for a kill-on-close job: the contained child leads
// its own process group and gets a parent-death signal, and a small watchdog
// process, tied to the host by a pipe, kills the whole group once that pipe
// closes — whether the host released the containment or died without
// releasing anything.
#include <fcntl.h>
#include <signal.h>
#include <sys/pidfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/async_run.hpp"
#include "platform/posix/exec_image.hpp"
#include "platform/process.hpp"

namespace duvovu::platform {
namespace {

void ignore_sigpipe_once() {
  // Writing to a child that has gone must fail with EPIPE, not end the host.
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

void close_quietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Waits for `pid` to end and reaps it: its exit code, or nothing when a
// signal ended it or it could not be waited for.
std::optional<int> reap(pid_t pid) {
  int status = 0;
  pid_t reaped;
  while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (reaped != pid || !WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

// So that a child nobody waits for never lingers as our zombie.
void reap_in_background(pid_t pid) {
  std::thread([pid] { reap(pid); }).detach();
}

class PosixChild final : public ChildProcess {
 public:
  PosixChild(asio::any_io_executor executor, pid_t pid, int pidfd, std::array<int, 3> pipes, bool leads_group)
      : executor_(std::move(executor)), pid_(pid), pidfd_(pidfd), pipes_(pipes), leads_group_(leads_group) {}

  ~PosixChild() override {
    for (int& fd : pipes_) close_quietly(fd);
    if (!waited_ && !let_go_) {
      terminate();
      reap_in_background(pid_);
    }
    close_quietly(pidfd_);
  }

  pid_t pid() const { return pid_; }
  bool leads_group() const { return leads_group_; }

  bool terminate() override {
    if (waited_ || let_go_) return waited_;
    int rc = pidfd_ >= 0 ? static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0))
                         : ::kill(pid_, SIGKILL);
    // ESRCH: it has exited already (a zombie still accepts signals, so this
    // only happens once it was reaped elsewhere).
    return rc == 0 || errno == ESRCH;
  }

  asio::awaitable<std::optional<int>> wait() override {
    if (waited_ || let_go_) co_return status_;
    if (pidfd_ >= 0) {
      // A pidfd becomes readable when the process exits: no thread, no polling.
      int watch_fd = ::fcntl(pidfd_, F_DUPFD_CLOEXEC, 0);
      if (watch_fd >= 0) {
        asio::posix::stream_descriptor watch(executor_, watch_fd);
        co_await watch.async_wait(asio::posix::stream_descriptor::wait_read, asio::use_awaitable);
      }
      status_ = reap(pid_);
    } else {
      auto reap_child = [pid = pid_] { return reap(pid); };
      status_ = co_await async_run(blocking_thread, reap_child, asio::use_awaitable);
    }
    waited_ = true;
    co_return status_;
  }

  bool waited() const override { return waited_; }

  void let_go() override {
    if (waited_ || let_go_) return;
    let_go_ = true;
    reap_in_background(pid_);
  }

  std::optional<PipeStream> take_stdin() override { return take(pipes_[0]); }
  std::optional<PipeStream> take_stdout() override { return take(pipes_[1]); }
  std::optional<PipeStream> take_stderr() override { return take(pipes_[2]); }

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
  std::array<int, 3> pipes_;  // the host's ends of stdin, stdout, stderr; -1 where not piped
  bool leads_group_;
  bool waited_ = false;
  bool let_go_ = false;
  std::optional<int> status_;
};

class PosixContainment final : public Containment {
 public:
  PosixContainment(int watchdog_fd, pid_t group) : watchdog_fd_(watchdog_fd), group_(group) {}
  ~PosixContainment() override {
    ::kill(-group_, SIGKILL);
    // The watchdog sees the pipe close and kills the group as well.
    close_quietly(watchdog_fd_);
  }

 private:
  int watchdog_fd_;
  pid_t group_;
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

// A watchdog for `group`; the write end of its pipe, or -1.
int start_watchdog(pid_t group) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  // Double fork: the watchdog is adopted by init and never becomes our zombie.
  const pid_t middle = ::fork();
  if (middle < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return -1;
  }
  if (middle == 0) {
    if (::fork() == 0) run_watchdog(pipe_fds[0]);
    ::_exit(0);
  }
  ::close(pipe_fds[0]);
  if (reap(middle) != 0 ||
      ::write(pipe_fds[1], &group, sizeof group) != static_cast<ssize_t>(sizeof group)) {
    ::close(pipe_fds[1]);
    return -1;
  }
  return pipe_fds[1];
}

// The descriptors of one launch: the child's ends, the host's ends of its
// pipes, the null device and the exec error pipe. Whatever is still open
// when it goes is closed.
struct LaunchDescriptors {
  std::array<int, 3> child{-1, -1, -1};
  std::array<int, 3> host{-1, -1, -1};
  int null_device = -1;
  int exec_error[2] = {-1, -1};

  ~LaunchDescriptors() {
    for (int& fd : child) close_quietly(fd);
    for (int& fd : host) close_quietly(fd);
    close_quietly(null_device);
    close_quietly(exec_error[0]);
    close_quietly(exec_error[1]);
  }

  // Prepares stream `index` (0 stdin, 1 stdout, 2 stderr) as `mode` asks.
  bool prepare(std::size_t index, Stdio mode) {
    if (mode == Stdio::inherited) return true;
    if (mode == Stdio::null) {
      if (null_device < 0) null_device = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      child[index] = null_device;
      return null_device >= 0;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    const bool child_reads = index == 0;
    child[index] = child_reads ? ends[0] : ends[1];
    host[index] = child_reads ? ends[1] : ends[0];
    return true;
  }

  // The child's ends, once it has them: a pipe end must close here so the
  // host sees the stream end when the child goes.
  void close_child_ends() {
    for (int& fd : child) {
      if (fd != null_device) close_quietly(fd);
      fd = -1;
    }
    close_quietly(null_device);
  }
};

std::error_code system_error(int code) { return {code, std::system_category()}; }

}  // namespace

std::expected<std::unique_ptr<ChildProcess>, std::error_code> launch(const asio::any_io_executor& executor,
                                                                     const LaunchSpec& spec) {
  ignore_sigpipe_once();

  // Everything the child needs is prepared before fork: after it, the child
  // may only make async-signal-safe calls.
  const ExecImage image(spec);
  LaunchDescriptors fds;
  const std::array<Stdio, 3> modes{spec.input, spec.output, spec.error};
  for (std::size_t i = 0; i < modes.size(); ++i) {
    if (!fds.prepare(i, modes[i])) return std::unexpected(system_error(errno));
  }
  if (::pipe2(fds.exec_error, O_CLOEXEC) != 0) return std::unexpected(system_error(errno));
  const ChildDescriptors in_child{fds.child[0], fds.child[1], fds.child[2], spec.extra_handle.value_or(-1)};

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(system_error(errno));
  if (pid == 0) image.exec_in_child(in_child, parent, fds.exec_error[1]);

  fds.close_child_ends();
  close_quietly(fds.exec_error[1]);
  const int failed = exec_error(fds.exec_error[0]);
  fds.exec_error[0] = -1;
  if (failed != 0) {
    reap(pid);
    return std::unexpected(system_error(failed));
  }
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  const bool leads_group = spec.grouping == Grouping::own_group || spec.grouping == Grouping::own_group_without_console;
  auto child = std::make_unique<PosixChild>(executor, pid, pidfd, fds.host, leads_group);
  fds.host = {-1, -1, -1};
  return child;
}

std::unique_ptr<Containment> contain(ChildProcess& process) {
  auto* child = dynamic_cast<PosixChild*>(&process);
  if (child == nullptr || child->waited() || !child->leads_group()) return nullptr;
  const int watchdog = start_watchdog(child->pid());
  if (watchdog < 0) return nullptr;
  return std::make_unique<PosixContainment>(watchdog, child->pid());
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
