#include "platform/posix/exec_image.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace duvovu::platform {

ExecImage::ExecImage(const LaunchSpec& spec) {
  argument_storage_.push_back(spec.program.string());
  argument_storage_.insert(argument_storage_.end(), spec.arguments.begin(), spec.arguments.end());
  for (auto& argument : argument_storage_) argv_.push_back(argument.data());
  argv_.push_back(nullptr);
  for (const auto& [name, value] : spec.environment) environment_storage_.push_back(name + "=" + value);
  for (auto& entry : environment_storage_) envp_.push_back(entry.data());
  envp_.push_back(nullptr);
}

void ExecImage::exec_in_child(int error_fd) const noexcept {
  // Nothing else of the parent's may leak into the program.
  ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal_number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal_number, &default_action, nullptr);
  sigset_t no_signals;
  ::sigemptyset(&no_signals);
  ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);
  ::execve(argv_[0], argv_.data(), envp_.data());
  int error = errno;
  [[maybe_unused]] auto written = ::write(error_fd, &error, sizeof error);
  ::_exit(127);
}

bool child_executed(int error_read_fd) {
  // The error pipe closes on a successful exec; bytes on it mean exec failed.
  int exec_errno = 0;
  ssize_t got;
  while ((got = ::read(error_read_fd, &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {
  }
  ::close(error_read_fd);
  return got == 0;
}

}  // namespace duvovu::platform
