#pragma once
// Child processes with piped standard streams, and containment that ends a
// process together with everything it started.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <asio/windows/stream_handle.hpp>
#else
#include <asio/posix/stream_descriptor.hpp>
#endif

namespace duvovu::platform {

#ifdef _WIN32
using PipeStream = asio::windows::stream_handle;
#else
using PipeStream = asio::posix::stream_descriptor;
#endif

using Environment = std::vector<std::pair<std::string, std::string>>;

struct LaunchSpec {
  std::filesystem::path program;
  std::vector<std::string> arguments;  // without the program itself
  Environment environment;             // the child's whole environment
};

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;  // terminates the process unless it was waited for

  // Ends the process with exit code 1 (SIGKILL on POSIX). True when it is
  // gone, including when it had already exited.
  virtual bool terminate() = 0;
  // Completes once the process has exited and has been reaped.
  virtual asio::awaitable<void> wait() = 0;
  virtual bool waited() const = 0;

  // The host's ends of the child's standard input and output; each can be
  // taken once.
  virtual std::optional<PipeStream> take_stdin() = 0;
  virtual std::optional<PipeStream> take_stdout() = 0;
};

// Containment: closing a job ends every process assigned to it and every
// process those started.
class Job {
 public:
  virtual ~Job() = default;
  virtual bool limit_kill_on_close() = 0;
  virtual bool assign(ChildProcess& process) = 0;
};

// Starts `spec` with no console window, stdin and stdout as pipes and stderr on
// the null device. Returns nothing when the process cannot be created.
std::unique_ptr<ChildProcess> launch_hidden(const asio::any_io_executor& executor, const LaunchSpec& spec);

std::unique_ptr<Job> create_job();

// Runs `spec` attached to this process's own standard input and output (its
// standard error goes to the null device), waits for it without a limit and
// returns its exit code; 1 when it cannot be started or waited for.
int run_attached(const LaunchSpec& spec);

// Copies each named variable that this process has, in the order given.
Environment copy_environment(std::initializer_list<std::string_view> names);

// The running executable's full path.
std::optional<std::filesystem::path> own_executable();

// The file name of the bundled agent runtime, which sits beside the executable.
std::string_view runtime_file_name();

}  // namespace duvovu::platform
