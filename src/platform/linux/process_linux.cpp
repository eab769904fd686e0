// Child processes on Linux.
//
// Containment stands in for a kill-on-close job: the contained child leads
// its own process group and gets a parent-death signal, and a small watchdog
// process, tied to the host by a pipe, kills the whole group once that pipe
// closes — whether the host released the containment or died without
// releasing anything. Such a child is started through the contained start
// (contained_start_linux.hpp), which sets up both before the child's program runs;
// every other child is spawned directly. Nothing here forks the host.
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
#include "platform/linux/contained_start_linux.hpp"
#include "platform/linux/spawn_request_linux.hpp"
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
  // `watchdog_fd`: the host's end of the pipe of the child's watchdog, not
  // yet armed; -1 when the child has none.
  PosixChild(asio::any_io_executor executor, pid_t pid, int pidfd, std::array<int, 3> pipes, int watchdog_fd)
      : executor_(std::move(executor)), pid_(pid), pidfd_(pidfd), pipes_(pipes), watchdog_fd_(watchdog_fd) {}

  ~PosixChild() override {
    for (int& fd : pipes_) close_quietly(fd);
    // Closed unarmed, the watchdog ends without killing anything.
    close_quietly(watchdog_fd_);
    if (!waited_ && !let_go_) {
      terminate();
      reap_in_background(pid_);
    }
    close_quietly(pidfd_);
  }

  pid_t pid() const { return pid_; }

  // Arms the watchdog with the child's group and hands over its pipe, whose
  // closing then kills the group; -1 when there is none to arm.
  int arm_watchdog() {
    if (watchdog_fd_ < 0) return -1;
    const pid_t group = pid_;
    const bool armed = ::write(watchdog_fd_, &group, sizeof group) == static_cast<ssize_t>(sizeof group);
    int fd = watchdog_fd_;
    watchdog_fd_ = -1;
    if (!armed) close_quietly(fd);
    return fd;
  }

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
  int watchdog_fd_;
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

// The descriptors of one launch: the child's ends, the host's ends of its
// pipes, the null device, and for a contained start its report and watchdog
// pipes. Whatever is still open when it goes is closed.
struct LaunchDescriptors {
  std::array<int, 3> child{-1, -1, -1};
  std::array<int, 3> host{-1, -1, -1};
  int null_device = -1;
  int report[2] = {-1, -1};
  int watchdog[2] = {-1, -1};

  ~LaunchDescriptors() {
    for (int& fd : child) close_quietly(fd);
    for (int& fd : host) close_quietly(fd);
    close_quietly(null_device);
    for (int& fd : report) close_quietly(fd);
    for (int& fd : watchdog) close_quietly(fd);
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

  // The contained start's two pipes. The child's ends are moved above the
  // numbers the spawn places descriptors on, so placing one cannot overwrite
  // another.
  bool prepare_contained_start() {
    if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(watchdog, O_CLOEXEC) != 0) return false;
    for (int* child_end : {&report[1], &watchdog[0]}) {
      const int moved = ::fcntl(*child_end, F_DUPFD_CLOEXEC, 10);
      if (moved < 0) return false;
      ::close(*child_end);
      *child_end = moved;
    }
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
    close_quietly(report[1]);
    close_quietly(watchdog[0]);
  }
};

std::error_code system_error(int code) { return {code, std::system_category()}; }

// What the contained start reported: nothing once the child's program runs
// (the pipe closed on its exec), otherwise the stage that failed.
std::optional<StartReport> read_report(int fd) {
  StartReport report{};
  ssize_t got;
  while ((got = ::read(fd, &report, sizeof report)) < 0 && errno == EINTR) {
  }
  if (got == 0) return std::nullopt;
  if (got != static_cast<ssize_t>(sizeof report) || report.error == 0) report = {StartStage::exec, ECHILD};
  return report;
}

}  // namespace

std::expected<std::unique_ptr<ChildProcess>, std::error_code> launch(const asio::any_io_executor& executor,
                                                                     const LaunchSpec& spec) {
  ignore_sigpipe_once();

  LaunchDescriptors fds;
  const std::array<Stdio, 3> modes{spec.input, spec.output, spec.error};
  for (std::size_t i = 0; i < modes.size(); ++i) {
    if (!fds.prepare(i, modes[i])) return std::unexpected(system_error(errno));
  }
  SpawnRequest request(spec, {fds.child[0], fds.child[1], fds.child[2], spec.extra_handle.value_or(-1)});

  const bool contained = spec.grouping == Grouping::own_group || spec.grouping == Grouping::own_group_without_console;
  pid_t pid = 0;
  int failed;
  if (contained) {
    auto executable = own_executable();
    if (!executable) return std::unexpected(system_error(ENOENT));
    if (!fds.prepare_contained_start()) return std::unexpected(system_error(errno));
    failed = request.spawn_contained((executable->parent_path() / kContainedStartFile).string(), fds.report[1],
                                     fds.watchdog[0], pid);
  } else {
    failed = request.spawn(pid);
  }
  if (failed != 0) return std::unexpected(system_error(failed));
  fds.close_child_ends();

  int watchdog_fd = -1;
  if (contained) {
    const auto report = read_report(fds.report[0]);
    if (report && report->stage != StartStage::watchdog) {
      reap(pid);
      return std::unexpected(system_error(report->error));
    }
    // Without its watchdog the child cannot be contained (contain() says so);
    // the contained start has ended without running the program.
    if (!report) std::swap(watchdog_fd, fds.watchdog[1]);
  }
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  auto child = std::make_unique<PosixChild>(executor, pid, pidfd, fds.host, watchdog_fd);
  fds.host = {-1, -1, -1};
  return child;
}

std::unique_ptr<Containment> contain(ChildProcess& process) {
  auto* child = dynamic_cast<PosixChild*>(&process);
  if (child == nullptr || child->waited()) return nullptr;
  const int watchdog = child->arm_watchdog();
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
