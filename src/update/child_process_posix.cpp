#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "update/blocking.hpp"
#include "update/child_process.hpp"

extern char** environ;

namespace duvovu {
namespace {

// A program held in memory rather than in a file: it appears in the child as
// descriptor 3 and is started through /proc/self/fd/3, which also lets a
// script's interpreter open it. The child works in `folder`.
struct ImageInChild {
  int fd = -1;
  std::filesystem::path folder;
};
constexpr int kImageFd = 3;
constexpr const char* kImagePath = "/proc/self/fd/3";

struct Argv {
  std::vector<std::string> storage;
  std::vector<char*> pointers;
  Argv(const ToolCommand& command, bool from_image) {
    storage.push_back(from_image ? kImagePath : command.program.string());
    storage.insert(storage.end(), command.arguments.begin(), command.arguments.end());
    for (auto& argument : storage) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
  }
};

// Spawns with standard streams on the null device, no other descriptor of
// ours, default signal handling and no blocked signals. posix_spawn reports a
// failed exec (a missing program, a file that is no executable) as its result.
int spawn(pid_t& pid, const ToolCommand& command, char* const* environment, bool own_session,
          const ImageInChild* image = nullptr) {
  Argv argv(command, image != nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  if (image != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, image->fd, kImageFd);  // without close-on-exec
    posix_spawn_file_actions_addclosefrom_np(&actions, kImageFd + 1);
    posix_spawn_file_actions_addchdir_np(&actions, image->folder.c_str());
  } else {
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  }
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

Status start_verified_detached(std::span<const std::uint8_t> image, const std::filesystem::path& file,
                               const ToolCommand& command) {
  // A file in our private folder could still be replaced by another process
  // of this user between the checks and the start. A sealed memory file
  // cannot change once sealed, so what starts is what was checked.
  const int memory = ::memfd_create("installer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (memory < 0) return fail("cannot hold the program in memory");
  // Above the child's descriptor 3, so placing it there always copies it.
  const int fd = ::fcntl(memory, F_DUPFD_CLOEXEC, kImageFd + 1);
  ::close(memory);
  if (fd < 0) return fail("cannot hold the program in memory");
  std::size_t written = 0;
  while (written < image.size()) {
    const ssize_t n = ::write(fd, image.data() + written, image.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const bool sealed =
      written == image.size() &&
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
  pid_t pid = 0;
  const ImageInChild in_child{fd, file.parent_path()};
  const int error = sealed ? spawn(pid, command, environ, true, &in_child) : -1;
  ::close(fd);
  if (error != 0) return fail("cannot start the program");
  std::thread([pid] { wait_for(pid); }).detach();
  return {};
}

}  // namespace duvovu
