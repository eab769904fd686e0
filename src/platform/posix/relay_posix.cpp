// Running a child attached to this process's own standard input and output:
// the browser talks to the child directly, the host only waits for it.
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/process.hpp"

namespace duvovu::platform {

int run_attached(const LaunchSpec& spec) {
  // Everything the child needs is built before fork: afterwards it may only
  // make async-signal-safe calls.
  std::string program = spec.program.string();
  std::vector<std::string> argument_storage{program};
  argument_storage.insert(argument_storage.end(), spec.arguments.begin(), spec.arguments.end());
  std::vector<char*> argv;
  for (auto& argument : argument_storage) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment_storage;
  for (const auto& [name, value] : spec.environment) environment_storage.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : environment_storage) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int null_device = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  int exec_error[2] = {-1, -1};
  if (null_device < 0 || ::pipe2(exec_error, O_CLOEXEC) != 0) {
    if (null_device >= 0) ::close(null_device);
    return 1;
  }

  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(null_device);
    ::close(exec_error[0]);
    ::close(exec_error[1]);
    return 1;
  }
  if (pid == 0) {
    ::dup2(null_device, STDERR_FILENO);
    // Standard input and output stay as they are; nothing else is passed on.
    ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal_number, &default_action, nullptr);
    sigset_t no_signals;
    ::sigemptyset(&no_signals);
    ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    int error = errno;
    [[maybe_unused]] auto written = ::write(exec_error[1], &error, sizeof error);
    ::_exit(127);
  }

  ::close(null_device);
  ::close(exec_error[1]);
  // The error pipe closes on a successful exec; bytes on it mean exec failed.
  int exec_errno = 0;
  ssize_t got;
  while ((got = ::read(exec_error[0], &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {
  }
  ::close(exec_error[0]);

  int status = 0;
  pid_t reaped;
  while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (got != 0 || reaped != pid) return 1;
  // A child ended by a signal has no exit code of its own.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace duvovu::platform
