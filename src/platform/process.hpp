#pragma once
// Child processes: one launch for every program the host starts, each
// standard stream piped, inherited or on the null device; an exit status to
// wait for; and containment, which ends a process together with everything
// it started.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/pipe_stream.hpp"  // PipeStream and NativeHandle

namespace duvovu::platform {

using Environment = std::vector<std::pair<std::string, std::string>>;

// What one of the child's standard streams is.
enum class Stdio {
  null,       // the null device
  inherited,  // this process's own (the null device where it has none)
  piped,      // a pipe; the host takes its end with take_stdin() and the like
};

// Where the child stands among this process's others.
enum class Grouping {
  // Beside this process. Windows: with a console of its own that has no window.
  with_host,
  // What contain() needs. POSIX: it leads a process group of its own and is
  // killed when its parent goes. Windows: as with_host, created suspended; it
  // runs once contained, once a stream is taken or once it is waited for.
  own_group,
  // As own_group, and on Windows with no console at all (DETACHED_PROCESS):
  // a console host would hold the child's inherited handles open too.
  own_group_without_console,
  // Detached, to outlive this process. POSIX: a session of its own (setsid).
  // Windows: no console at all (DETACHED_PROCESS).
  new_session,
};

struct LaunchSpec {
  std::filesystem::path program;           // a full path; nothing is looked up
  std::vector<std::string> arguments{};    // UTF-8, without the program itself
  std::optional<Environment> environment{};  // the child's whole environment; nothing: this process's
  Stdio input = Stdio::null;
  Stdio output = Stdio::null;
  Stdio error = Stdio::null;
  Grouping grouping = Grouping::with_host;
  std::filesystem::path directory{};  // where the child starts; empty: this process's folder
  // One more open file the child gets. POSIX: as its descriptor 3 (the only
  // one past its standard streams). Windows: inherited, under the same value.
  std::optional<NativeHandle> extra_handle{};
};

class ChildProcess {
 public:
  // Terminates the process unless it was waited for or let go.
  virtual ~ChildProcess() = default;

  // Ends the process with exit code 1 (SIGKILL on POSIX). True when it is
  // gone, including when it had already exited.
  virtual bool terminate() = 0;
  // Completes once the process has exited and has been reaped, with its exit
  // code; nothing when it did not exit normally (a POSIX signal ended it) or
  // could not be waited for. Later calls give the same.
  virtual asio::awaitable<std::optional<int>> wait() = 0;
  virtual bool waited() const = 0;
  // Lets the process run on by itself: it is neither terminated nor waited
  // for through this object any more (POSIX reaps it in the background).
  virtual void let_go() = 0;

  // The host's ends of the child's piped standard streams; each can be taken once.
  virtual std::optional<PipeStream> take_stdin() = 0;
  virtual std::optional<PipeStream> take_stdout() = 0;
  virtual std::optional<PipeStream> take_stderr() = 0;
};

// Starts `spec`. Fails with the system's reason when the process cannot be
// created or its program cannot be executed.
std::expected<std::unique_ptr<ChildProcess>, std::error_code> launch(const asio::any_io_executor& executor,
                                                                     const LaunchSpec& spec);

// Starts `spec` and waits for it on the calling thread, for a caller without
// an async runtime of its own: its exit code, or nothing when it could not be
// started or did not exit normally.
std::optional<int> run_and_wait(const LaunchSpec& spec);

// Releasing it ends the contained process and every process that one started;
// so does the end of this process, however it ends.
class Containment {
 public:
  virtual ~Containment() = default;
};

// Contains `child`, launched with Grouping::own_group (or
// own_group_without_console) and not yet waited for.
// Linux: the child's process group, watched by a small watchdog process;
// Windows: a job that kills its processes when it closes. Nothing when the
// child cannot be contained.
std::unique_ptr<Containment> contain(ChildProcess& child);

// Copies each named variable that this process has, in the order given.
Environment copy_environment(std::initializer_list<std::string_view> names);

// The running executable's full path.
std::optional<std::filesystem::path> own_executable();

// The file name of the bundled agent runtime, which sits beside the executable.
std::string_view runtime_file_name();

}  // namespace duvovu::platform
