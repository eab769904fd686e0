// Child processes on Windows.
//
// Standard streams: anonymous pipes cannot do overlapped I/O, and Asio's
// stream_handle needs it, so each stream is a named pipe of one instance with
// a random name, made overlapped on the host's end and connected at once by
// a plain (synchronous) handle that the child inherits.
//
// Inheritance: the child inherits exactly its three standard handles. They
// are listed in PROC_THREAD_ATTRIBUTE_HANDLE_LIST, and are inheritable only
// for the moment of creation; everything else the host holds stays behind,
// the job handle included.
//
// Suspended start: a launched process is created suspended and starts running
// at the first of these: a job assigns it, one of its streams is taken, or it
// is waited for. The agent start assigns the job before it takes the streams,
// so the agent runs its first instruction already inside the job, and so does
// anything it starts.
#include <windows.h>

#include <array>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/windows/object_handle.hpp>
#include <atomic>
#include <cstdio>
#include <span>

#include "platform/process.hpp"
#include "platform/random.hpp"
#include "platform/windows/win_support.hpp"

namespace duvovu::platform {
namespace {

using windows::UniqueHandle;

constexpr DWORD kPipeBufferBytes = 64 * 1024;

// One end for the host (overlapped) and one for the child (synchronous,
// connected). `child_reads`: the child's standard input; otherwise its output.
struct PipePair {
  UniqueHandle host;
  UniqueHandle child;
};

std::optional<PipePair> overlapped_pipe(bool child_reads) {
  static std::atomic<unsigned long> serial{0};
  // A random part makes the name unguessable; FILE_FLAG_FIRST_PIPE_INSTANCE
  // makes creation fail rather than join a pipe someone else made first.
  std::array<std::uint8_t, 8> nonce{};
  random_bytes(nonce);
  unsigned long long random_part = 0;
  for (auto byte : nonce) random_part = (random_part << 8) | byte;
  wchar_t name[96];
  std::swprintf(name, std::size(name), L"\\\\.\\pipe\\duvovu-%lu-%lu-%016llx", ::GetCurrentProcessId(),
                ++serial, random_part);

  const DWORD host_access = child_reads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND;
  UniqueHandle host(::CreateNamedPipeW(name, host_access | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                       1, kPipeBufferBytes, kPipeBufferBytes, 0, nullptr));
  if (!host) return std::nullopt;
  // The child's end gets the attribute right a pipe user may need to set
  // its mode (Node's libuv does), as Node itself gives the pipes it makes.
  const DWORD child_access = child_reads ? GENERIC_READ | FILE_WRITE_ATTRIBUTES : GENERIC_WRITE | FILE_READ_ATTRIBUTES;
  UniqueHandle child(::CreateFileW(name, child_access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!child) return std::nullopt;
  return PipePair{std::move(host), std::move(child)};
}

UniqueHandle open_null_device() {
  return UniqueHandle(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
}

// CreateProcessW with an explicit Unicode environment and exactly three
// inherited handles: standard input, output and error, in that order.
bool create_process(const LaunchSpec& spec, std::span<const HANDLE, 3> std_handles, DWORD flags,
                    PROCESS_INFORMATION& info) {
  auto line = windows::command_line(spec);
  auto environment = windows::environment_block(spec.environment);
  if (!line || !environment) return false;
  const std::wstring program = spec.program.wstring();

  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  if (size == 0) return false;
  auto storage = std::make_unique<std::byte[]>(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.get());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return false;
  std::array<HANDLE, 3> inherited{std_handles[0], std_handles[1], std_handles[2]};
  BOOL created = FALSE;
  if (::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                  sizeof inherited, nullptr, nullptr)) {
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = std_handles[0];
    startup.StartupInfo.hStdOutput = std_handles[1];
    startup.StartupInfo.hStdError = std_handles[2];
    startup.lpAttributeList = attributes;

    for (HANDLE handle : inherited) ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    // The program is named exactly; Windows searches no path for it.
    created = ::CreateProcessW(program.c_str(), line->data(), nullptr, nullptr, TRUE,
                               flags | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                               environment->data(), nullptr, &startup.StartupInfo, &info);
    for (HANDLE handle : inherited) ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
  }
  ::DeleteProcThreadAttributeList(attributes);
  return created != FALSE;
}

class WindowsChild final : public ChildProcess {
 public:
  WindowsChild(asio::any_io_executor executor, UniqueHandle process, UniqueHandle thread, UniqueHandle stdin_host,
               UniqueHandle stdout_host)
      : executor_(std::move(executor)),
        process_(std::move(process)),
        suspended_thread_(std::move(thread)),
        stdin_(std::move(stdin_host)),
        stdout_(std::move(stdout_host)) {}

  ~WindowsChild() override {
    stdin_.reset();
    stdout_.reset();
    if (!waited_) terminate();
  }

  HANDLE handle() const { return process_.get(); }

  // Lets a process created suspended run; true when it runs (or already did).
  bool resume() {
    if (!suspended_thread_) return true;
    const bool resumed = ::ResumeThread(suspended_thread_.get()) != static_cast<DWORD>(-1);
    suspended_thread_.reset();
    return resumed;
  }

  bool terminate() override {
    if (waited_) return true;
    if (::TerminateProcess(process_.get(), 1)) return true;
    // Windows refuses to terminate a process that has already exited, or is
    // just exiting, with "access denied"; once it is gone, that is all that
    // was asked. One in its last moments gets a moment to finish.
    return ::GetLastError() == ERROR_ACCESS_DENIED && ::WaitForSingleObject(process_.get(), 500) == WAIT_OBJECT_0;
  }

  asio::awaitable<void> wait() override {
    if (waited_) co_return;
    resume();  // held suspended, it would never end by itself
    HANDLE duplicate = nullptr;
    if (::DuplicateHandle(::GetCurrentProcess(), process_.get(), ::GetCurrentProcess(), &duplicate, SYNCHRONIZE,
                          FALSE, 0)) {
      // The object handle owns (and closes) the duplicate; the wait is
      // registered with the thread pool, so no executor thread blocks.
      asio::windows::object_handle exited(executor_);
      asio::error_code error;
      exited.assign(duplicate, error);
      if (!error) {
        co_await exited.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
      } else {
        ::CloseHandle(duplicate);
        ::WaitForSingleObject(process_.get(), INFINITE);
      }
    } else {
      // Out of handles: the only way left is to wait here.
      ::WaitForSingleObject(process_.get(), INFINITE);
    }
    waited_ = true;
  }

  bool waited() const override { return waited_; }

  std::optional<PipeStream> take_stdin() override { return take(stdin_); }
  std::optional<PipeStream> take_stdout() override { return take(stdout_); }

 private:
  std::optional<PipeStream> take(UniqueHandle& handle) {
    if (!handle) return std::nullopt;
    resume();
    PipeStream stream(executor_);
    asio::error_code error;
    stream.assign(handle.get(), error);
    if (error) {
      handle.reset();
      return std::nullopt;
    }
    handle.release();
    return stream;
  }

  asio::any_io_executor executor_;
  UniqueHandle process_;
  UniqueHandle suspended_thread_;  // empty once the process runs
  UniqueHandle stdin_;
  UniqueHandle stdout_;
  bool waited_ = false;
};

class WindowsJob final : public Job {
 public:
  explicit WindowsJob(UniqueHandle job) : job_(std::move(job)) {}
  // Closing the last handle ends every process in the job (kill on close);
  // when the host dies, Windows closes it just the same.

  bool limit_kill_on_close() override {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    static_assert(sizeof limits == 144, "the 64-bit layout of the extended limit information");
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    return ::SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits) != FALSE;
  }

  bool assign(ChildProcess& process) override {
    auto* child = dynamic_cast<WindowsChild*>(&process);
    if (child == nullptr || child->waited()) return false;
    if (!::AssignProcessToJobObject(job_.get(), child->handle())) return false;
    return child->resume();
  }

 private:
  UniqueHandle job_;
};

}  // namespace

std::unique_ptr<ChildProcess> launch_hidden(const asio::any_io_executor& executor, const LaunchSpec& spec) {
  auto input = overlapped_pipe(true);
  auto output = overlapped_pipe(false);
  UniqueHandle null_device = open_null_device();
  if (!input || !output || !null_device) return nullptr;

  const std::array<HANDLE, 3> std_handles{input->child.get(), output->child.get(), null_device.get()};
  PROCESS_INFORMATION info{};
  if (!create_process(spec, std_handles, CREATE_NO_WINDOW | CREATE_SUSPENDED, info)) return nullptr;
  // The child's ends close here, so the host sees the end of the output (and
  // a failed write) as soon as the child is gone.
  return std::make_unique<WindowsChild>(executor, UniqueHandle(info.hProcess), UniqueHandle(info.hThread),
                                        std::move(input->host), std::move(output->host));
}

std::unique_ptr<Job> create_job() {
  // Unnamed, default security, not inheritable.
  UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return nullptr;
  return std::make_unique<WindowsJob>(std::move(job));
}

int run_attached(const LaunchSpec& spec) {
  UniqueHandle null_device = open_null_device();
  if (!null_device) return 1;
  // Private duplicates of the host's own standard streams, so making them
  // inheritable for the moment of creation leaves the originals untouched.
  // A stream the host lacks becomes the null device.
  auto duplicate_of = [&](HANDLE source) {
    if (source == nullptr || source == INVALID_HANDLE_VALUE) source = null_device.get();
    HANDLE copy = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), source, ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
    return UniqueHandle(copy);
  };
  UniqueHandle input = duplicate_of(::GetStdHandle(STD_INPUT_HANDLE));
  UniqueHandle output = duplicate_of(::GetStdHandle(STD_OUTPUT_HANDLE));
  if (!input || !output) return 1;

  const std::array<HANDLE, 3> std_handles{input.get(), output.get(), null_device.get()};
  PROCESS_INFORMATION info{};
  // CREATE_NO_WINDOW: the script runtime is a console program, and this host
  // is not; without it Windows would open a console window for the relay.
  if (!create_process(spec, std_handles, CREATE_NO_WINDOW, info)) return 1;
  UniqueHandle process(info.hProcess);
  UniqueHandle thread(info.hThread);
  input.reset();
  output.reset();
  null_device.reset();

  DWORD code = 1;
  if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) return 1;
  if (!::GetExitCodeProcess(process.get(), &code)) return 1;
  return static_cast<int>(code);
}

Environment copy_environment(std::initializer_list<std::string_view> names) {
  Environment copied;
  for (auto name : names) {
    auto wide_name = windows::to_wide(name);
    if (!wide_name || wide_name->empty()) continue;
    std::wstring value(256, L'\0');
    for (;;) {
      ::SetLastError(ERROR_SUCCESS);
      const DWORD length =
          ::GetEnvironmentVariableW(wide_name->c_str(), value.data(), static_cast<DWORD>(value.size()));
      if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) break;  // not set: left out
      if (length >= value.size()) {
        value.resize(length);  // too small: `length` counts the terminating NUL
        continue;
      }
      value.resize(length);
      // A value that is not valid UTF-16 cannot be carried as UTF-8; it is
      // left out rather than passed on altered.
      if (auto utf8 = windows::to_utf8(value)) copied.emplace_back(std::string(name), std::move(*utf8));
      break;
    }
  }
  return copied;
}

std::string_view runtime_file_name() { return "bridge-node.exe"; }

std::optional<std::filesystem::path> own_executable() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::nullopt;
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path);
    }
    if (path.size() >= 32768) return std::nullopt;  // beyond the longest path Windows has
    path.resize(path.size() * 2);
  }
}

}  // namespace duvovu::platform
