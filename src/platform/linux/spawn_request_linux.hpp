#pragma once
// The spawn of one launch: the command line and environment, and what
// posix_spawn puts in place in the child before it executes: its group or
// session, standard streams, the one extra descriptor, folder and default
// signal handling, with every other descriptor closed. Spawning shares this
// process's memory until the exec instead of copying it, as fork would.
#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/process.hpp"

namespace duvovu::platform {

// The descriptors the child gets as its standard streams; -1 keeps what it
// inherits. `extra` becomes its descriptor 3.
struct ChildDescriptors {
  int input = -1;
  int output = -1;
  int error = -1;
  int extra = -1;
};

class SpawnRequest {
 public:
  SpawnRequest(const LaunchSpec& spec, const ChildDescriptors& descriptors);
  ~SpawnRequest();
  SpawnRequest(const SpawnRequest&) = delete;
  SpawnRequest& operator=(const SpawnRequest&) = delete;

  // Starts the program itself. 0, or the errno of what failed.
  int spawn(pid_t& pid);

  // Starts the program through the contained start `starter`
  // (contained_start_linux.hpp), handing it `report_fd` and `watchdog_fd`, the
  // child's ends of the report and watchdog pipes. 0, or the errno of what
  // failed before the contained start ran.
  int spawn_contained(const std::string& starter, int report_fd, int watchdog_fd, pid_t& pid);

 private:
  int first_free() const { return extra_ ? 4 : 3; }

  std::vector<std::string> argument_storage_;
  std::vector<std::string> environment_storage_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
  char** environment_;  // envp_, or this process's own
  bool extra_;
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
  int setup_error_ = 0;  // the first failure while preparing, if any
};

}  // namespace duvovu::platform
