// One desktop host per user on Windows.
//
// A named mutex marks the running instance; a named pipe carries the
// hand-over. Both names hold the identifier and the user's SID. The mutex
// lives in the Global namespace, so one user signed in twice (a console and
// a remote session) still gets one host: two agents must never share one
// storage directory. The pipe keeps Windows' default security, under which
// only the same user (and administrators) may write to it.
//
// A later launch finds the mutex, connects to the pipe, writes the hand-over
// line and ends; the running instance reads it and calls on_second_launch.
// A "--quit" launch writes the quit line instead and waits for the running
// instance's process, which the pipe names, to end.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "platform/single_instance.hpp"
#include "platform/windows/win_support.hpp"

namespace duvovu::platform {
namespace {

using windows::UniqueHandle;
using namespace std::chrono_literals;

constexpr char kHandOver[] = "show\n";
constexpr char kQuitRequest[] = "quit\n";
constexpr DWORD kHandOverBytes = sizeof kHandOver - 1;
static_assert(sizeof kQuitRequest == sizeof kHandOver, "both requests are read as one fixed-size line");
// How long a later launch keeps trying: the running instance may still be
// setting up its pipe, or busy with another hand-over.
constexpr auto kHandOverPatience = 5s;
// How long the running instance waits for a connected launch to write.
constexpr DWORD kReadPatienceMs = 2000;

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
  const HANDLE events[] = {stop, overlapped.hEvent};
  const DWORD woke = ::WaitForMultipleObjects(2, events, FALSE, timeout_ms);
  if (woke != WAIT_OBJECT_0 + 1) ::CancelIoEx(pipe, &overlapped);
  return ::GetOverlappedResult(pipe, &overlapped, &transferred, TRUE) && woke == WAIT_OBJECT_0 + 1;
}

class HandOverListener final : public InstanceLock {
 public:
  HandOverListener(UniqueHandle mutex, UniqueHandle pipe, UniqueHandle stop, UniqueHandle io_event,
                   std::function<void()> on_second_launch, std::function<void()> on_quit_request)
      : mutex_(std::move(mutex)),
        pipe_(std::move(pipe)),
        stop_(std::move(stop)),
        io_event_(std::move(io_event)),
        on_second_launch_(std::move(on_second_launch)),
        on_quit_request_(std::move(on_quit_request)) {
    if (pipe_) thread_ = std::thread([this] { listen(); });
  }

  ~HandOverListener() override {
    ::SetEvent(stop_.get());
    if (thread_.joinable()) thread_.join();
  }

 private:
  void listen() {
    for (;;) {
      OVERLAPPED overlapped{};
      overlapped.hEvent = io_event_.get();
      ::ResetEvent(io_event_.get());
      DWORD transferred = 0;
      bool connected = ::ConnectNamedPipe(pipe_.get(), &overlapped) != FALSE;
      const DWORD error = connected ? ERROR_SUCCESS : ::GetLastError();
      if (error == ERROR_PIPE_CONNECTED) {
        connected = true;
      } else if (error == ERROR_IO_PENDING) {
        connected = finish(pipe_.get(), overlapped, stop_.get(), INFINITE, transferred);
      }
      if (::WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) return;
      const auto request = connected ? read_request() : std::string_view{};
      if (request == std::string_view(kHandOver, kHandOverBytes)) {
        on_second_launch_();
      } else if (request == std::string_view(kQuitRequest, kHandOverBytes) && on_quit_request_) {
        on_quit_request_();
      }
      if (connected) wait_for_close();
      ::DisconnectNamedPipe(pipe_.get());
      // A pipe that keeps failing must not spin this thread.
      if (!connected && ::WaitForSingleObject(stop_.get(), 100) == WAIT_OBJECT_0) return;
    }
  }

  // A launch closes its end once its flush has returned. Cutting it off
  // before that can fail the flush, and the launch would then carry on as a
  // second instance although this one took its request.
  void wait_for_close() {
    char extra = 0;
    OVERLAPPED overlapped{};
    overlapped.hEvent = io_event_.get();
    ::ResetEvent(io_event_.get());
    DWORD got = 0;
    if (!::ReadFile(pipe_.get(), &extra, 1, &got, &overlapped) && ::GetLastError() == ERROR_IO_PENDING) {
      finish(pipe_.get(), overlapped, stop_.get(), kReadPatienceMs, got);
    }
  }

  // The line a launch wrote, or nothing.
  std::string_view read_request() {
    std::fill(std::begin(received_), std::end(received_), '\0');
    char* received = received_;
    DWORD total = 0;
    while (total < kHandOverBytes) {
      OVERLAPPED overlapped{};
      overlapped.hEvent = io_event_.get();
      ::ResetEvent(io_event_.get());
      DWORD got = 0;
      const bool done = ::ReadFile(pipe_.get(), received + total, kHandOverBytes - total, &got, &overlapped) != FALSE;
      if (!done) {
        if (::GetLastError() != ERROR_IO_PENDING) return {};
        if (!finish(pipe_.get(), overlapped, stop_.get(), kReadPatienceMs, got)) return {};
      } else if (!::GetOverlappedResult(pipe_.get(), &overlapped, &got, FALSE)) {
        return {};
      }
      if (got == 0) return {};
      total += got;
    }
    return std::string_view(received, total);
  }

  UniqueHandle mutex_;  // held open for as long as this instance runs
  UniqueHandle pipe_;
  UniqueHandle stop_;
  UniqueHandle io_event_;
  std::function<void()> on_second_launch_;
  std::function<void()> on_quit_request_;
  char received_[sizeof kHandOver]{};
  std::thread thread_;
};

// The lock of a first instance that could not set up hand-overs.
class PlainLock final : public InstanceLock {
 public:
  explicit PlainLock(UniqueHandle mutex) : mutex_(std::move(mutex)) {}

 private:
  UniqueHandle mutex_;
};

// Writes `request` to the running instance. `server`, when given, receives
// the running instance's process (opened before the request is written, so
// it cannot be gone yet).
bool hand_over(const std::wstring& pipe_name, const char* request = kHandOver, UniqueHandle* server = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + kHandOverPatience;
  for (;;) {
    UniqueHandle pipe(::CreateFileW(pipe_name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (pipe) {
      if (server != nullptr) {
        ULONG id = 0;
        if (!::GetNamedPipeServerProcessId(pipe.get(), &id)) return false;
        server->reset(::OpenProcess(SYNCHRONIZE, FALSE, id));
        if (!*server) return false;
      }
      DWORD written = 0;
      return ::WriteFile(pipe.get(), request, kHandOverBytes, &written, nullptr) && written == kHandOverBytes &&
             ::FlushFileBuffers(pipe.get());
    }
    const DWORD error = ::GetLastError();
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (error == ERROR_PIPE_BUSY) {
      ::WaitNamedPipeW(pipe_name.c_str(), 200);
    } else if (error == ERROR_FILE_NOT_FOUND) {
      std::this_thread::sleep_for(50ms);  // not listening yet
    } else {
      return false;
    }
  }
}

}  // namespace

InstanceClaim claim_instance(std::string_view identifier, std::function<void()> on_second_launch,
                             std::function<void()> on_quit_request) {
  const auto names = names_for(identifier);
  if (!names) return {};
  UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, names->mutex.c_str()));
  const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
  if (!mutex) return {};  // cannot tell: go on as the first
  if (existed) {
    if (hand_over(names->pipe)) return {InstanceOutcome::handed_over, nullptr};
    // The running instance did not answer; rather than start nothing, this
    // one carries on.
    return {InstanceOutcome::first, std::make_unique<PlainLock>(std::move(mutex))};
  }

  UniqueHandle pipe(::CreateNamedPipeW(names->pipe.c_str(),
                                       PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                       0, 512, 0, nullptr));
  UniqueHandle stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  UniqueHandle io_event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!pipe || !stop || !io_event) return {InstanceOutcome::first, std::make_unique<PlainLock>(std::move(mutex))};
  return {InstanceOutcome::first,
          std::make_unique<HandOverListener>(std::move(mutex), std::move(pipe), std::move(stop), std::move(io_event),
                                             std::move(on_second_launch), std::move(on_quit_request))};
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
  if (!hand_over(names->pipe, kQuitRequest, &server)) return QuitOutcome::failed;
  const auto wait_ms = static_cast<DWORD>(std::clamp<long long>(patience.count(), 0, INFINITE - 1));
  return ::WaitForSingleObject(server.get(), wait_ms) == WAIT_OBJECT_0 ? QuitOutcome::ended : QuitOutcome::failed;
}

}  // namespace duvovu::platform
