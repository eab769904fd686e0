// Child processes on Windows.
//
// Standard streams: anonymous pipes cannot do overlapped I/O, and Asio's
// stream_handle needs it, so each stream is a named pipe of one instance with
// a random name, made overlapped on the host's end and connected at once by
// a plain (synchronous) handle that the child inherits.
//
// Inheritance: the child inherits exactly its three standard handles (and the
// one extra handle a launch may name). They are listed in
// PROC_THREAD_ATTRIBUTE_HANDLE_LIST, and are inheritable only for the moment
// of creation; everything else the host holds stays behind, the job handle
// included.
//
// Suspended start: a process launched for containment is created suspended
// and starts running at the first of these: it is contained (assigned to its
// job), one of its streams is taken, or it is waited for. The agent start
// contains it before it takes the streams, so the agent runs its first
// instruction already inside the job, and so does anything it starts.
#include <windows.h>

#include <algorithm>
#include <array>
#include <asio/use_awaitable.hpp>
#include <asio/windows/object_handle.hpp>
#include <atomic>
#include <cstdio>
#include <span>

#include "core/within.hpp"
#include "platform/process.hpp"
#include "platform/random.hpp"
#include "platform/windows/win32_helpers_windows.hpp"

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

// A private duplicate of one of this process's own standard streams, so that
// making it inheritable for the moment of creation leaves the original
// untouched; the null device where this process has none.
UniqueHandle duplicate_of_own(DWORD which, HANDLE null_device) {
  HANDLE source = ::GetStdHandle(which);
  if (source == nullptr || source == INVALID_HANDLE_VALUE) source = null_device;
  HANDLE copy = nullptr;
  ::DuplicateHandle(::GetCurrentProcess(), source, ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
  return UniqueHandle(copy);
}

DWORD creation_flags(Grouping grouping) {
  switch (grouping) {
    case Grouping::with_host:
      // The programs we start are console programs, and this host is not
      // one; without this Windows would open a console window for them.
      return CREATE_NO_WINDOW;
    case Grouping::own_group:
      return CREATE_NO_WINDOW | CREATE_SUSPENDED;
    case Grouping::own_group_without_console:
      return DETACHED_PROCESS | CREATE_SUSPENDED;
    case Grouping::new_session:
      return DETACHED_PROCESS;
  }
  return CREATE_NO_WINDOW;
}

// CreateProcessW with the standard handles given (input, output, error), which
// the child inherits together with `extra`, and nothing else. 0, or the
// system's error code.
DWORD create_process(const LaunchSpec& spec, std::span<const HANDLE, 3> std_handles, PROCESS_INFORMATION& info) {
  auto line = windows::command_line(spec);
  if (!line) return ERROR_INVALID_PARAMETER;
  std::optional<std::vector<wchar_t>> environment;
  if (spec.environment) {
    environment = windows::environment_block(*spec.environment);
    if (!environment) return ERROR_INVALID_PARAMETER;
  }
  const std::wstring program = spec.program.wstring();
  const std::wstring directory = spec.directory.wstring();

  // Each handle once: the list refuses repeats.
  std::vector<HANDLE> inherited;
  auto inherit = [&](HANDLE handle) {
    if (handle != nullptr && std::ranges::find(inherited, handle) == inherited.end()) inherited.push_back(handle);
  };
  for (HANDLE handle : std_handles) inherit(handle);
  if (spec.extra_handle) inherit(static_cast<HANDLE>(*spec.extra_handle));

  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  if (size == 0) return ::GetLastError();
  auto storage = std::make_unique<std::byte[]>(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.get());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return ::GetLastError();
  DWORD error = ERROR_SUCCESS;
  if (::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                  inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = std_handles[0];
    startup.StartupInfo.hStdOutput = std_handles[1];
    startup.StartupInfo.hStdError = std_handles[2];
    startup.lpAttributeList = attributes;

    DWORD flags = creation_flags(spec.grouping) | EXTENDED_STARTUPINFO_PRESENT;
    if (environment) flags |= CREATE_UNICODE_ENVIRONMENT;
    for (HANDLE handle : inherited) ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    // The program is named exactly; Windows searches no path for it.
    if (!::CreateProcessW(program.c_str(), line->data(), nullptr, nullptr, TRUE, flags,
                          environment ? environment->data() : nullptr, directory.empty() ? nullptr : directory.c_str(),
                          &startup.StartupInfo, &info))
      error = ::GetLastError();
    for (HANDLE handle : inherited) ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
  } else {
    error = ::GetLastError();
  }
  ::DeleteProcThreadAttributeList(attributes);
  return error;
}

class WindowsChild final : public ChildProcess {
 public:
  WindowsChild(asio::any_io_executor executor, UniqueHandle process, UniqueHandle thread,
               std::array<UniqueHandle, 3> pipes)
      : executor_(std::move(executor)),
        process_(std::move(process)),
        suspended_thread_(std::move(thread)),
        pipes_(std::move(pipes)) {}

  ~WindowsChild() override {
    for (auto& pipe : pipes_) pipe.reset();
    if (!waited_ && !let_go_) terminate();
  }

  HANDLE handle() const { return process_.get(); }
  bool suspended() const { return static_cast<bool>(suspended_thread_); }

  // Lets a process created suspended run; true when it runs (or already did).
  bool resume() {
    if (!suspended_thread_) return true;
    const bool resumed = ::ResumeThread(suspended_thread_.get()) != static_cast<DWORD>(-1);
    suspended_thread_.reset();
    return resumed;
  }

  bool terminate() override {
    if (waited_ || let_go_) return waited_;
    if (::TerminateProcess(process_.get(), 1)) return true;
    // Windows refuses to terminate a process that has already exited, or is
    // just exiting, with "access denied"; once it is gone, that is all that
    // was asked. One in its last moments gets a moment to finish.
    return ::GetLastError() == ERROR_ACCESS_DENIED && ::WaitForSingleObject(process_.get(), 500) == WAIT_OBJECT_0;
  }

  asio::awaitable<std::optional<int>> wait() override {
    if (waited_ || let_go_) co_return status_;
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
        co_await exited.async_wait(kNoThrow);
      } else {
        ::CloseHandle(duplicate);
        ::WaitForSingleObject(process_.get(), INFINITE);
      }
    } else {
      // Out of handles: the only way left is to wait here.
      ::WaitForSingleObject(process_.get(), INFINITE);
    }
    DWORD code = 0;
    if (::WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0 && ::GetExitCodeProcess(process_.get(), &code))
      status_ = static_cast<int>(code);
    waited_ = true;
    co_return status_;
  }

  bool waited() const override { return waited_; }

  void let_go() override {
    if (waited_ || let_go_) return;
    resume();
    let_go_ = true;
  }

  std::optional<PipeStream> take_stdin() override { return take(pipes_[0]); }
  std::optional<PipeStream> take_stdout() override { return take(pipes_[1]); }
  std::optional<PipeStream> take_stderr() override { return take(pipes_[2]); }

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
  std::array<UniqueHandle, 3> pipes_;  // the host's ends of stdin, stdout, stderr; empty where not piped
  bool waited_ = false;
  bool let_go_ = false;
  std::optional<int> status_;
};

// Closing the job's last handle ends every process in it (kill on close);
// when the host dies, Windows closes it just the same.
class WindowsContainment final : public Containment {
 public:
  explicit WindowsContainment(UniqueHandle job) : job_(std::move(job)) {}

 private:
  UniqueHandle job_;
};

std::error_code system_error(DWORD code) { return {static_cast<int>(code), std::system_category()}; }

}  // namespace

std::expected<std::unique_ptr<ChildProcess>, std::error_code> launch(const asio::any_io_executor& executor,
                                                                     const LaunchSpec& spec) {
  UniqueHandle null_device = open_null_device();
  if (!null_device) return std::unexpected(system_error(::GetLastError()));

  // The child's end of each stream (closed here once it has started, so the
  // host sees the end of the output, and a failed write, as soon as the
  // child is gone) and the host's end of each pipe.
  const std::array<Stdio, 3> modes{spec.input, spec.output, spec.error};
  constexpr std::array<DWORD, 3> own_streams{STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  std::array<UniqueHandle, 3> child_ends;
  std::array<UniqueHandle, 3> host_ends;
  std::array<HANDLE, 3> std_handles{};
  for (std::size_t i = 0; i < modes.size(); ++i) {
    if (modes[i] == Stdio::piped) {
      auto pipe = overlapped_pipe(i == 0);
      if (!pipe) return std::unexpected(system_error(::GetLastError()));
      child_ends[i] = std::move(pipe->child);
      host_ends[i] = std::move(pipe->host);
    } else if (modes[i] == Stdio::inherited) {
      child_ends[i] = duplicate_of_own(own_streams[i], null_device.get());
      if (!child_ends[i]) return std::unexpected(system_error(::GetLastError()));
    }
    std_handles[i] = child_ends[i] ? child_ends[i].get() : null_device.get();
  }

  PROCESS_INFORMATION info{};
  if (const DWORD error = create_process(spec, std_handles, info); error != ERROR_SUCCESS)
    return std::unexpected(system_error(error));
  return std::make_unique<WindowsChild>(executor, UniqueHandle(info.hProcess), UniqueHandle(info.hThread),
                                        std::move(host_ends));
}

namespace windows {

std::unique_ptr<ChildProcess> adopt_process(const asio::any_io_executor& executor, UniqueHandle process) {
  return std::make_unique<WindowsChild>(executor, std::move(process), UniqueHandle(), std::array<UniqueHandle, 3>{});
}

}  // namespace windows

std::unique_ptr<Containment> contain(ChildProcess& process) {
  auto* child = dynamic_cast<WindowsChild*>(&process);
  // Only a child still suspended starts its first instruction inside the job.
  if (child == nullptr || child->waited() || !child->suspended()) return nullptr;
  // Unnamed, default security, not inheritable.
  UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  static_assert(sizeof limits == 144, "the 64-bit layout of the extended limit information");
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
      !::AssignProcessToJobObject(job.get(), child->handle()) || !child->resume())
    return nullptr;
  return std::make_unique<WindowsContainment>(std::move(job));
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
