// One desktop host per user on Windows.
//
// A named mutex marks the running instance; a named pipe carries the
// hand-over. Both names hold the identifier and the user's SID. The mutex
// lives in the Global namespace, so one user signed in twice (a console and
// a remote session) still gets one host: two agents must never share one
// storage directory. The pipe admits this user and SYSTEM only (Windows'
// default lets everyone open a pipe for reading), and its first instance is
// made with FILE_FLAG_FIRST_PIPE_INSTANCE. Each end checks the other: the
// launch opens the pipe at identification level (the host may learn who it
// is, never act as it) and goes on only when the process serving the pipe
// runs as its own user; the host serves only clients of its own user. Another
// user's process could still make the pipe first (a name is all it needs): a
// launch then hears nothing and ends, with "did not answer". A mutex another
// user made first looks like an instance started as administrator, and is
// treated as one.
//
// A later launch finds the mutex, connects to the pipe, writes "show" and
// ends once the running instance has answered. A "--quit" launch writes
// "quit", hears whether the window was shown, and waits for the running
// instance's process, which the pipe names, to end.
//
// The mutex, not the pipe, decides who is first. A launch that finds it and
// gets no answer ends; so does one that finds it but may not open it: an
// instance started as administrator holds it, and a second host beside that
// one would share its storage. The running instance serves each connection
// on a thread of its own, for a short time, so connections that say nothing
// cannot hold a real launch off.
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/instance_hand_over.hpp"
#include "platform/single_instance.hpp"
#include "platform/windows/win32_helpers_windows.hpp"

namespace duvovu::platform {
namespace {

using windows::UniqueHandle;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace hand_over;

constexpr auto as_ms(std::chrono::milliseconds span) { return static_cast<DWORD>(span.count()); }

struct InstanceNames {
  std::wstring mutex;
  std::wstring pipe;
};

std::optional<InstanceNames> names_for(std::string_view identifier) {
  auto wide = windows::to_wide(identifier);
  if (!wide || wide->empty()) return std::nullopt;
  for (auto& c : *wide)
    if (c == L'\\') c = L'_';  // the one character an object name may not hold
  std::wstring user;
  if (auto sid = windows::current_user_sid()) {
    user = *sid;
  } else {
    wchar_t name[257];
    DWORD size = std::size(name);
    if (!::GetUserNameW(name, &size)) return std::nullopt;
    user = name;
  }
  const std::wstring base = *wide + L"." + user + L".instance";
  return InstanceNames{L"Global\\" + base, L"\\\\.\\pipe\\" + base};
}

// Waits for an overlapped operation, giving up when `stop` is set or the time
// runs out (the operation is then cancelled). True when it completed.
bool finish(HANDLE pipe, OVERLAPPED& overlapped, HANDLE stop, DWORD timeout_ms, DWORD& transferred) {
  const HANDLE events[] = {overlapped.hEvent, stop};
  const DWORD woke = ::WaitForMultipleObjects(stop != nullptr ? 2 : 1, events, FALSE, timeout_ms);
  if (woke != WAIT_OBJECT_0) ::CancelIoEx(pipe, &overlapped);
  return ::GetOverlappedResult(pipe, &overlapped, &transferred, TRUE) && woke == WAIT_OBJECT_0;
}

// One overlapped read or write of up to `size` bytes; the count done, or
// nothing on failure or time-out.
std::optional<DWORD> transfer(HANDLE pipe, HANDLE event, HANDLE stop, bool write, char* data, DWORD size,
                              DWORD timeout_ms) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  ::ResetEvent(event);
  DWORD done = 0;
  const BOOL now = write ? ::WriteFile(pipe, data, size, &done, &overlapped) : ::ReadFile(pipe, data, size, &done, &overlapped);
  if (now) {
    if (!::GetOverlappedResult(pipe, &overlapped, &done, FALSE)) return std::nullopt;
  } else if (::GetLastError() != ERROR_IO_PENDING || !finish(pipe, overlapped, stop, timeout_ms, done)) {
    return std::nullopt;
  }
  return done;
}

// Reads one short line (without its line feed) within `timeout_ms`.
std::optional<std::string> read_line(HANDLE pipe, HANDLE event, HANDLE stop, DWORD timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string line;
  while (line.size() < kMaxLine) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    char c = 0;
    auto got = transfer(pipe, event, stop, false, &c, 1, static_cast<DWORD>(left));
    if (!got || *got == 0) return std::nullopt;
    if (c == '\n') return line;
    line.push_back(c);
  }
  return std::nullopt;
}

bool write_line(HANDLE pipe, HANDLE event, HANDLE stop, std::string_view text, DWORD timeout_ms) {
  std::string bytes = std::string(text) + "\n";
  auto written = transfer(pipe, event, stop, true, bytes.data(), static_cast<DWORD>(bytes.size()), timeout_ms);
  return written && *written == bytes.size();
}

struct LocalFreer {
  void operator()(void* memory) const { ::LocalFree(memory); }
};
using SecurityDescriptor = std::unique_ptr<void, LocalFreer>;

// Full access for this user and SYSTEM, nobody else; nothing when it cannot
// be made.
SecurityDescriptor only_this_user() {
  const auto sid = windows::current_user_sid();
  if (!sid) return nullptr;
  const std::wstring sddl = L"D:P(A;;GA;;;" + *sid + L")(A;;GA;;;SY)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return nullptr;
  return SecurityDescriptor(descriptor);
}

UniqueHandle make_pipe(const std::wstring& name, bool first, PSECURITY_DESCRIPTOR security) {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, security, FALSE};
  return UniqueHandle(::CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES, 512, 512,
      0, &attributes));
}

class HandOverListener final : public InstanceLock {
 public:
  HandOverListener(UniqueHandle mutex, std::wstring pipe_name, SecurityDescriptor security, UniqueHandle first_pipe,
                   UniqueHandle stop, std::function<void()> on_second_launch,
                   std::function<WindowState()> on_quit_request)
      : mutex_(std::move(mutex)),
        pipe_name_(std::move(pipe_name)),
        security_(std::move(security)),
        stop_(std::move(stop)),
        on_second_launch_(std::move(on_second_launch)),
        on_quit_request_(std::move(on_quit_request)) {
    thread_ = std::thread([this, pipe = std::move(first_pipe)]() mutable { listen(std::move(pipe)); });
  }

  ~HandOverListener() override {
    ::SetEvent(stop_.get());
    if (thread_.joinable()) thread_.join();
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  bool stopped() const { return ::WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0; }

  void listen(UniqueHandle pipe) {
    UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::vector<Worker> workers;
    while (event && !stopped()) {
      if (!pipe) pipe = make_pipe(pipe_name_, false, security_.get());
      if (!pipe) {
        // A pipe that cannot be made must not spin this thread.
        ::WaitForSingleObject(stop_.get(), 100);
        continue;
      }
      OVERLAPPED overlapped{};
      overlapped.hEvent = event.get();
      ::ResetEvent(event.get());
      DWORD ignored = 0;
      bool connected = ::ConnectNamedPipe(pipe.get(), &overlapped) != FALSE;
      const DWORD error = connected ? ERROR_SUCCESS : ::GetLastError();
      if (error == ERROR_PIPE_CONNECTED) {
        connected = true;
      } else if (error == ERROR_IO_PENDING) {
        connected = finish(pipe.get(), overlapped, stop_.get(), INFINITE, ignored);
      }
      if (stopped()) break;
      if (!connected) {
        pipe.reset();
        continue;
      }
      std::erase_if(workers, [](Worker& worker) {
        if (!worker.done->load()) return false;
        worker.thread.join();
        return true;
      });
      // Beyond the limit the connection is let go at once; its launch tries again.
      if (workers.size() < kMaxClients) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        workers.push_back({std::thread([this, done, client = std::move(pipe)] {
                             serve(client.get());
                             done->store(true);
                           }),
                           done});
      }
      pipe.reset();
    }
    for (auto& worker : workers) worker.thread.join();
  }

  void serve(HANDLE client) {
    UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return;
    const auto request = read_line(client, event.get(), stop_.get(), as_ms(kRequestPatience));
    // Only this user's own launches are heard (an elevated setup's "--quit"
    // among them); who sent the request is known once it has been read.
    if (!request || !windows::pipe_client_is_this_user(client)) {
      ::DisconnectNamedPipe(client);
      return;
    }
    std::optional<std::string_view> reply;
    if (request == kShowRequest) {
      if (on_second_launch_) on_second_launch_();
      reply = kAcknowledge;
    } else if (request == kQuitRequest && on_quit_request_) {
      reply = on_quit_request_() == WindowState::shown ? kShownReply : kHiddenReply;
    }
    // The answer goes out even when this instance is stopping meanwhile (a
    // quit request's answer races the quit it starts). Disconnecting discards
    // what the launch has not read yet: wait for it to close its end first.
    if (reply && write_line(client, event.get(), nullptr, *reply, as_ms(kRequestPatience))) {
      char extra = 0;
      transfer(client, event.get(), nullptr, false, &extra, 1, as_ms(kRequestPatience));
    }
    ::DisconnectNamedPipe(client);
  }

  UniqueHandle mutex_;  // held open for as long as this instance runs
  std::wstring pipe_name_;
  SecurityDescriptor security_;  // every instance of the pipe gets it
  UniqueHandle stop_;
  std::function<void()> on_second_launch_;
  std::function<WindowState()> on_quit_request_;
  std::thread thread_;
};

// The lock of a first instance that could not set up hand-overs.
class PlainLock final : public InstanceLock {
 public:
  explicit PlainLock(UniqueHandle mutex) : mutex_(std::move(mutex)) {}

 private:
  UniqueHandle mutex_;
};

// Makes `request` of the running instance and returns its answer; nothing
// when none came in time, or when the pipe is served by a process of another
// user. `server`, when given, receives the running instance's process (opened
// before the request is written, so it cannot be gone yet).
std::optional<std::string> ask_running_instance(const std::wstring& pipe_name, std::string_view request,
                                                UniqueHandle* server = nullptr) {
  UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return std::nullopt;
  const auto deadline = Clock::now() + kConnectPatience;
  for (;;) {
    // Identification level: the server may learn who this is, never act as it.
    UniqueHandle pipe(::CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe) {
      ULONG id = 0;
      if (!::GetNamedPipeServerProcessId(pipe.get(), &id) || !windows::runs_as_this_user(id)) return std::nullopt;
      if (server != nullptr) {
        server->reset(::OpenProcess(SYNCHRONIZE, FALSE, id));
        if (!*server) return std::nullopt;
      }
      if (write_line(pipe.get(), event.get(), nullptr, request, as_ms(kReplyPatience))) {
        if (auto answer = read_line(pipe.get(), event.get(), nullptr, as_ms(kReplyPatience))) return answer;
      }
      // Let go unanswered (the running instance was serving many at once):
      // try again while there is time.
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(50ms);
      continue;
    }
    const DWORD error = ::GetLastError();
    if (Clock::now() >= deadline) return std::nullopt;
    if (error == ERROR_PIPE_BUSY) {
      ::WaitNamedPipeW(pipe_name.c_str(), 200);
    } else if (error == ERROR_FILE_NOT_FOUND) {
      std::this_thread::sleep_for(50ms);  // not listening yet
    } else {
      return std::nullopt;
    }
  }
}

}  // namespace

InstanceClaim claim_instance(std::string_view identifier, std::function<void()> on_second_launch,
                             std::function<WindowState()> on_quit_request) {
  const auto names = names_for(identifier);
  if (!names) return {InstanceOutcome::refused, nullptr, "the user's account cannot be read"};
  UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, names->mutex.c_str()));
  const DWORD error = ::GetLastError();
  if (!mutex) {
    // It exists, but not for us: an instance started as administrator holds it.
    if (error == ERROR_ACCESS_DENIED) return {InstanceOutcome::running_elevated, nullptr, {}};
    return {InstanceOutcome::refused, nullptr, "the instance lock cannot be made"};
  }
  if (error == ERROR_ALREADY_EXISTS) {
    if (ask_running_instance(names->pipe, kShowRequest)) return {InstanceOutcome::handed_over, nullptr, {}};
    return {InstanceOutcome::refused, nullptr, std::string(kNoAnswer)};
  }

  SecurityDescriptor security = only_this_user();
  UniqueHandle pipe = security ? make_pipe(names->pipe, /*first=*/true, security.get()) : UniqueHandle();
  UniqueHandle stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!pipe || !stop) return {InstanceOutcome::first, std::make_unique<PlainLock>(std::move(mutex)), {}};
  return {InstanceOutcome::first,
          std::make_unique<HandOverListener>(std::move(mutex), names->pipe, std::move(security), std::move(pipe),
                                             std::move(stop), std::move(on_second_launch), std::move(on_quit_request)),
          {}};
}

QuitOutcome quit_running_instance(std::string_view identifier, std::chrono::milliseconds patience) {
  const auto names = names_for(identifier);
  if (!names) return QuitOutcome::failed;
  // The mutex exists for exactly as long as an instance holds it open.
  UniqueHandle mutex(::OpenMutexW(SYNCHRONIZE, FALSE, names->mutex.c_str()));
  if (!mutex) return ::GetLastError() == ERROR_FILE_NOT_FOUND ? QuitOutcome::none_running : QuitOutcome::failed;
  // Held open, it would keep the name alive for a host starting after this one ends.
  mutex.reset();
  UniqueHandle server;
  auto answer = ask_running_instance(names->pipe, kQuitRequest, &server);
  if (!answer) return QuitOutcome::failed;
  const auto wait_ms = static_cast<DWORD>(std::clamp<long long>(patience.count(), 0, INFINITE - 1));
  if (::WaitForSingleObject(server.get(), wait_ms) != WAIT_OBJECT_0) return QuitOutcome::failed;
  return *answer == kShownReply ? QuitOutcome::ended_shown : QuitOutcome::ended_hidden;
}

}  // namespace duvovu::platform
