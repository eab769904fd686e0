#pragma once
// The part of starting a child that the agent launch and the browser host
// relay share: the execve arrays, built before fork; the child's last steps;
// and the parent's wait to learn whether the exec happened.
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace duvovu::platform {

class ExecImage {
 public:
  explicit ExecImage(const LaunchSpec& spec);
  ExecImage(const ExecImage&) = delete;
  ExecImage& operator=(const ExecImage&) = delete;

  // In the forked child, once its standard streams are in place: closes every
  // other descriptor on exec, restores default signal handling and executes
  // the program; if that fails, writes errno to `error_fd` and exits with 127.
  // Only async-signal-safe calls.
  [[noreturn]] void exec_in_child(int error_fd) const noexcept;

 private:
  std::vector<std::string> argument_storage_;
  std::vector<std::string> environment_storage_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// In the parent: reads the exec error pipe (closing `error_read_fd`). True when
// the child executed the program, false when the exec failed.
bool child_executed(int error_read_fd);

}  // namespace duvovu::platform
