#include "platform/posix/exec_image.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace duvovu::platform {
namespace {

constexpr int kExtraDescriptor = 3;

[[noreturn]] void fail_in_child(int error_fd) {
  int error = errno;
  [[maybe_unused]] auto written = ::write(error_fd, &error, sizeof error);
  ::_exit(127);
}

// dup2 onto itself would leave close-on-exec set, so that case clears it.
bool place(int fd, int target) {
  if (fd < 0) return true;
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  return ::dup2(fd, target) == target;
}

}  // namespace

ExecImage::ExecImage(const LaunchSpec& spec)
    : directory_(spec.directory.string()), grouping_(spec.grouping) {
  argument_storage_.push_back(spec.program.string());
  argument_storage_.insert(argument_storage_.end(), spec.arguments.begin(), spec.arguments.end());
  for (auto& argument : argument_storage_) argv_.push_back(argument.data());
  argv_.push_back(nullptr);
  if (spec.environment) {
    for (const auto& [name, value] : *spec.environment) environment_storage_.push_back(name + "=" + value);
    for (auto& entry : environment_storage_) envp_.push_back(entry.data());
    envp_.push_back(nullptr);
    environment_ = envp_.data();
  } else {
    environment_ = environ;
  }
}

void ExecImage::exec_in_child(const ChildDescriptors& descriptors, pid_t parent, int error_fd) const noexcept {
  if (grouping_ == Grouping::own_group || grouping_ == Grouping::own_group_without_console) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have gone before the signal was asked for.
    if (::getppid() != parent) ::_exit(127);
  } else if (grouping_ == Grouping::new_session) {
    ::setsid();
  }
  if (!place(descriptors.input, STDIN_FILENO) || !place(descriptors.output, STDOUT_FILENO) ||
      !place(descriptors.error, STDERR_FILENO) || !place(descriptors.extra, kExtraDescriptor))
    fail_in_child(error_fd);
  // Nothing else of the parent's may leak into the program.
  const unsigned first_closed = descriptors.extra >= 0 ? kExtraDescriptor + 1 : kExtraDescriptor;
  ::syscall(SYS_close_range, first_closed, ~0u, CLOSE_RANGE_CLOEXEC);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal_number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD})
    ::sigaction(signal_number, &default_action, nullptr);
  sigset_t no_signals;
  ::sigemptyset(&no_signals);
  ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);
  if (!directory_.empty() && ::chdir(directory_.c_str()) != 0) fail_in_child(error_fd);
  ::execve(argv_[0], argv_.data(), environment_);
  fail_in_child(error_fd);
}

int exec_error(int error_read_fd) {
  // The error pipe closes on a successful exec; bytes on it mean a step failed.
  int error = 0;
  ssize_t got;
  while ((got = ::read(error_read_fd, &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(error_read_fd);
  if (got == 0) return 0;
  return got == static_cast<ssize_t>(sizeof error) && error != 0 ? error : ECHILD;
}

}  // namespace duvovu::platform
