#pragma once
// The child's side of a launch: everything it needs between fork and exec,
// prepared before fork (afterwards it may only make async-signal-safe
// calls); and the parent's wait to learn whether the exec happened.
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/process.hpp"

namespace duvovu::platform {

// The descriptors the forked child puts in place; -1 keeps what it inherited.
struct ChildDescriptors {
  int input = -1;
  int output = -1;
  int error = -1;
  int extra = -1;  // becomes descriptor 3
};

class ExecImage {
 public:
  explicit ExecImage(const LaunchSpec& spec);
  ExecImage(const ExecImage&) = delete;
  ExecImage& operator=(const ExecImage&) = delete;

  // In the forked child of `parent`: joins its group or session, puts its
  // descriptors in place, closes every other one on exec, restores default
  // signal handling, changes folder and executes the program. If a step
  // fails, writes errno to `error_fd` and exits with 127.
  [[noreturn]] void exec_in_child(const ChildDescriptors& descriptors, pid_t parent, int error_fd) const noexcept;

 private:
  std::vector<std::string> argument_storage_;
  std::vector<std::string> environment_storage_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
  char** environment_;  // envp_, or this process's own
  std::string directory_;
  Grouping grouping_;
};

// In the parent: reads the exec error pipe (closing `error_read_fd`). 0 when
// the child executed the program, otherwise the errno of the step that failed.
int exec_error(int error_read_fd);

}  // namespace duvovu::platform
