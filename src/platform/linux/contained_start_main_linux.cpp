// duvovu-contained-start: see contained_start_linux.hpp. It runs for a moment
// between the host's spawn and the child's exec, and uses nothing but the C
// library, so it loads fast.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/linux/contained_start_linux.hpp"

extern char** environ;

namespace {

using duvovu::platform::StartReport;
using duvovu::platform::StartStage;

[[noreturn]] void fail(int report_fd, StartStage stage) {
  const StartReport report{stage, errno};
  [[maybe_unused]] auto written = ::write(report_fd, &report, sizeof report);
  ::_exit(127);
}

// In the watchdog: waits until the host arms it with the group's id, then
// until the pipe closes, and kills the group. A pipe that closes unarmed
// ends it quietly.
[[noreturn]] void watch(int pipe_fd) {
  ::setsid();  // out of the group it kills and of the terminal's reach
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
      ::_exit(0);
    }
  }
  char ignored;
  while (::read(pipe_fd, &ignored, 1) != 0) {
    if (errno != EINTR) break;
  }
  if (group > 0) ::kill(-group, SIGKILL);
  ::_exit(0);
}

// Double fork: the watchdog is adopted by init and never becomes the child's
// zombie. Cheap here: this process is small.
bool start_watchdog(int pipe_fd) {
  const pid_t middle = ::fork();
  if (middle < 0) return false;
  if (middle == 0) {
    const pid_t watchdog = ::fork();
    if (watchdog == 0) watch(pipe_fd);
    ::_exit(watchdog < 0 ? 1 : 0);
  }
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 127;
  const pid_t host = static_cast<pid_t>(std::atol(argv[1]));
  const int report_fd = std::atoi(argv[2]);
  const int watchdog_fd = report_fd + 1;

  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The host may have gone before the signal was asked for.
  if (::getppid() != host) fail(report_fd, StartStage::host_gone);
  if (!start_watchdog(watchdog_fd)) fail(report_fd, StartStage::watchdog);
  ::close(watchdog_fd);
  // The report pipe closes on exec; nothing else of ours reaches the program.
  ::syscall(SYS_close_range, static_cast<unsigned>(report_fd), ~0u, CLOSE_RANGE_CLOEXEC);
  ::execve(argv[3], argv + 3, environ);
  fail(report_fd, StartStage::exec);
}
