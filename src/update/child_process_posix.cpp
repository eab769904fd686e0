#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "update/blocking.hpp"
#include "update/child_process.hpp"

extern char** environ;

namespace duvovu {
namespace {

struct Argv {
  std::vector<std::string> storage;
  std::vector<char*> pointers;
  explicit Argv(const ToolCommand& command) {
    storage.push_back(command.program.string());
    storage.insert(storage.end(), command.arguments.begin(), command.arguments.end());
    for (auto& argument : storage) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
  }
};

// Spawns with standard streams on the null device, no other descriptor of
// ours, default signal handling and no blocked signals. posix_spawn reports a
// failed exec (a missing program, a file that is no executable) as its result.
int spawn(pid_t& pid, const ToolCommand& command, char* const* environment, bool own_session) {
  Argv argv(command);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int signal_number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, signal_number);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (own_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attributes, flags);
  int error = ::posix_spawn(&pid, argv.pointers[0], &actions, &attributes, argv.pointers.data(), environment);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

std::optional<int> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

}  // namespace

asio::awaitable<std::optional<int>> run_tool(ToolCommand command) {
  auto work = [command = std::move(command)]() -> std::optional<int> {
    char* no_environment[] = {nullptr};
    pid_t pid = 0;
    if (spawn(pid, command, no_environment, false) != 0) return std::nullopt;
    return wait_for(pid);
  };
  co_return co_await run_blocking(std::move(work));
}

Status start_detached(const ToolCommand& command) {
  pid_t pid = 0;
  if (spawn(pid, command, environ, true) != 0) return fail("cannot start the program");
  // Reap it whenever it ends, so it never lingers as our zombie.
  std::thread([pid] { wait_for(pid); }).detach();
  return {};
}

}  // namespace duvovu
