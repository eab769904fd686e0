// Running a child attached to this process's own standard input and output:
// the browser talks to the child directly, the host only waits for it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/exec_image.hpp"
#include "platform/process.hpp"

namespace duvovu::platform {

int run_attached(const LaunchSpec& spec) {
  // Everything the child needs is built before fork: afterwards it may only
  // make async-signal-safe calls.
  const ExecImage image(spec);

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
    image.exec_in_child(exec_error[1]);
  }

  ::close(null_device);
  ::close(exec_error[1]);
  const bool executed = child_executed(exec_error[0]);

  int status = 0;
  pid_t reaped;
  while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (!executed || reaped != pid) return 1;
  // A child ended by a signal has no exit code of its own.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace duvovu::platform
