#include "platform/linux/spawn_request_linux.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace duvovu::platform {

SpawnRequest::SpawnRequest(const LaunchSpec& spec, const ChildDescriptors& descriptors)
    : extra_(descriptors.extra >= 0) {
  argument_storage_.push_back(spec.program.string());
  argument_storage_.insert(argument_storage_.end(), spec.arguments.begin(), spec.arguments.end());
  if (spec.environment) {
    for (const auto& [name, value] : *spec.environment) environment_storage_.push_back(name + "=" + value);
    for (auto& entry : environment_storage_) envp_.push_back(entry.data());
    envp_.push_back(nullptr);
    environment_ = envp_.data();
  } else {
    environment_ = environ;
  }

  posix_spawnattr_init(&attributes_);
  posix_spawn_file_actions_init(&actions_);
  auto check = [this](int result) {
    if (result != 0 && setup_error_ == 0) setup_error_ = result;
  };

  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (spec.grouping == Grouping::own_group || spec.grouping == Grouping::own_group_without_console) {
    flags |= POSIX_SPAWN_SETPGROUP;
    check(posix_spawnattr_setpgroup(&attributes_, 0));
  } else if (spec.grouping == Grouping::new_session) {
    flags |= POSIX_SPAWN_SETSID;
  }
  check(posix_spawnattr_setflags(&attributes_, flags));
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal_number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, signal_number);
  check(posix_spawnattr_setsigdefault(&attributes_, &defaults));
  sigset_t no_signals;
  sigemptyset(&no_signals);
  check(posix_spawnattr_setsigmask(&attributes_, &no_signals));

  // A descriptor placed onto its own number is inherited with close-on-exec cleared.
  auto place = [&](int fd, int target) {
    if (fd >= 0) check(posix_spawn_file_actions_adddup2(&actions_, fd, target));
  };
  place(descriptors.input, STDIN_FILENO);
  place(descriptors.output, STDOUT_FILENO);
  place(descriptors.error, STDERR_FILENO);
  place(descriptors.extra, 3);
  if (!spec.directory.empty()) check(posix_spawn_file_actions_addchdir_np(&actions_, spec.directory.c_str()));
}

SpawnRequest::~SpawnRequest() {
  posix_spawn_file_actions_destroy(&actions_);
  posix_spawnattr_destroy(&attributes_);
}

int SpawnRequest::spawn(pid_t& pid) {
  if (setup_error_ != 0) return setup_error_;
  // Nothing else of this process's may leak into the program.
  if (int failed = posix_spawn_file_actions_addclosefrom_np(&actions_, first_free()); failed != 0) return failed;
  for (auto& argument : argument_storage_) argv_.push_back(argument.data());
  argv_.push_back(nullptr);
  return posix_spawn(&pid, argv_[0], &actions_, &attributes_, argv_.data(), environment_);
}

int SpawnRequest::spawn_contained(const std::string& starter, int report_fd, int watchdog_fd, pid_t& pid) {
  if (setup_error_ != 0) return setup_error_;
  // The contained start finds its two pipes right after the child's descriptors.
  const int report_target = first_free();
  for (auto [fd, target] : {std::pair{report_fd, report_target}, std::pair{watchdog_fd, report_target + 1}}) {
    if (int failed = posix_spawn_file_actions_adddup2(&actions_, fd, target); failed != 0) return failed;
  }
  if (int failed = posix_spawn_file_actions_addclosefrom_np(&actions_, report_target + 2); failed != 0) return failed;

  std::string host = std::to_string(::getpid());
  std::string report = std::to_string(report_target);
  std::string starter_path = starter;
  argv_ = {starter_path.data(), host.data(), report.data()};
  for (auto& argument : argument_storage_) argv_.push_back(argument.data());
  argv_.push_back(nullptr);
  return posix_spawn(&pid, starter_path.c_str(), &actions_, &attributes_, argv_.data(), environment_);
}

}  // namespace duvovu::platform
