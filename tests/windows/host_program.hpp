#pragma once
// corvanta-duvovu.exe as a program under test: a throw-away installation of
// it, its processes, its windows and the person's storage it writes. Needs
// DUVOVU_HOST_EXE and DUVOVU_SCRIPTED_AGENT; an installation with the
// development agent also DUVOVU_BRIDGE_NODE (the bundled Node runtime) and
// DUVOVU_DEVAGENT_DIR (the build's sidecar/ folder).
#include <windows.h>
#include <tlhelp32.h>
#include <wincred.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/app_identity.hpp"
#include "core/json.hpp"
#include "platform/storage.hpp"
#include "platform/windows/win32_helpers_windows.hpp"
#include "test_layout.hpp"

namespace duvovu::testing {

inline constexpr auto kPatience = std::chrono::seconds(60);  // generous: the machine may be loaded
inline constexpr const wchar_t* kWindowClass = L"com.quenrich.corvanta.bridge";

// Polls `condition` until it holds or the patience runs out.
inline bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

// An installation: the host and, as its agent, either the scripted agent
// with the scenario as sidecar/agent.cjs (what it is asked is recorded), or
// the development agent on the bundled Node runtime, as a release lays it out.
struct HostLayout : TestLayout {
  struct DevelopmentAgent {};

  explicit HostLayout(const std::string& scenario = "", const std::filesystem::path& program = DUVOVU_HOST_EXE)
      : TestLayout(scenario) {
    std::filesystem::copy_file(program, root / "corvanta-duvovu.exe");
  }
#ifdef DUVOVU_DEVAGENT_DIR
  explicit HostLayout(DevelopmentAgent) : HostLayout() {
    std::filesystem::remove(root / kRuntimeFile);
    std::filesystem::copy_file(DUVOVU_BRIDGE_NODE, root / kRuntimeFile);
    std::filesystem::remove_all(root / "sidecar");
    std::filesystem::copy(DUVOVU_DEVAGENT_DIR, root / "sidecar", std::filesystem::copy_options::recursive);
  }
#endif
  std::filesystem::path host() const { return root / "corvanta-duvovu.exe"; }

  std::vector<Json> requests(std::string_view method) const {
    std::vector<Json> found;
    for (auto& line : recorded()) {
      if (line.is_object() && line.value("method", "") == method) found.push_back(line);
    }
    return found;
  }
};

struct Process {
  HANDLE handle = nullptr;
  DWORD id = 0;
  Process() = default;
  Process(Process&& other) noexcept : handle(std::exchange(other.handle, nullptr)), id(other.id) {}
  Process& operator=(Process&& other) noexcept {
    std::swap(handle, other.handle);
    std::swap(id, other.id);
    return *this;
  }
  ~Process() {
    if (handle == nullptr) return;
    // A host left running would take the next test's hand-over.
    if (::WaitForSingleObject(handle, 0) == WAIT_TIMEOUT) {
      ::TerminateProcess(handle, 1);
      ::WaitForSingleObject(handle, INFINITE);
    }
    ::CloseHandle(handle);
  }

  // The exit code once it has ended, or nothing within the patience.
  std::optional<DWORD> exit_code() const {
    const auto ms = static_cast<DWORD>(std::chrono::milliseconds(kPatience).count());
    if (::WaitForSingleObject(handle, ms) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    ::GetExitCodeProcess(handle, &code);
    return code;
  }
};

// The standard output and error a program is handed (inherited), or none
// when null, instead of what it would find on its own.
struct HandedStreams {
  HANDLE output = nullptr;
};

inline Process start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     DWORD flags = 0, std::optional<HandedStreams> streams = std::nullopt) {
  auto command = platform::windows::command_line({program, arguments, {}});
  EXPECT_TRUE(command);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (streams) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = streams->output;
    startup.hStdError = streams->output;
  }
  const BOOL inherit = streams && streams->output != nullptr;
  PROCESS_INFORMATION started{};
  Process process;
  DWORD error = 0;
  // Under Wine on a loaded machine a new process now and then ends before its
  // start-up is done, and CreateProcessW reports ERROR_INTERNAL_ERROR. None of
  // the program has run by then, so it is started again, a few times at most.
  for (int attempt = 0; command && attempt < 3; ++attempt) {
    if (::CreateProcessW(program.c_str(), command->data(), nullptr, nullptr, inherit, flags, nullptr,
                         program.parent_path().c_str(), &startup, &started)) {
      ::CloseHandle(started.hThread);
      process.handle = started.hProcess;
      process.id = started.dwProcessId;
      break;
    }
    error = ::GetLastError();
    if (error != ERROR_INTERNAL_ERROR) break;
  }
  EXPECT_NE(process.handle, nullptr) << "cannot start " << program.string() << " (error " << error << ")";
  return process;
}

// A running child of `parent` by its program's file name, once there is one;
// like a started process, it is ended if it outlives the test.
inline std::optional<Process> wait_for_child(const Process& parent, std::wstring_view file_name) {
  std::optional<Process> found;
  const std::wstring name(file_name);
  eventually([&] {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more && !found; more = ::Process32NextW(snapshot, &entry)) {
      if (entry.th32ParentProcessID != parent.id || ::lstrcmpiW(entry.szExeFile, name.c_str()) != 0) continue;
      const DWORD access = SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE;
      if (HANDLE handle = ::OpenProcess(access, FALSE, entry.th32ProcessID)) {
        found.emplace();
        found->handle = handle;
        found->id = entry.th32ProcessID;
      }
    }
    ::CloseHandle(snapshot);
    return found.has_value();
  });
  return found;
}

// The host's main window, once it exists.
inline HWND main_window_of(const Process& process) {
  struct Search {
    DWORD pid;
    HWND found = nullptr;
  } search{process.id};
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        wchar_t name[64]{};
        ::GetClassNameW(window, name, std::size(name));
        if (owner == s->pid && std::wstring_view(name) == kWindowClass) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

inline HWND wait_for_main_window(const Process& process) {
  HWND window = nullptr;
  eventually([&] { return (window = main_window_of(process)) != nullptr; });
  return window;
}

// The person's data the host keeps in this Wine prefix, its storage folder
// (Roaming AppData) and the storage key's credential, removed when the guard
// starts and again when it ends, so each test meets a first start.
class FreshStorage {
 public:
  FreshStorage() : folder_(platform::roaming_app_data().value_or(temp_root()) / std::string(kIdentifier)) {
    clear();
  }
  ~FreshStorage() { clear(); }
  FreshStorage(const FreshStorage&) = delete;
  FreshStorage& operator=(const FreshStorage&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  void clear() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    const auto target = platform::windows::to_wide(platform::credential_target(kIdentifier, kCredentialUser));
    if (target) ::CredDeleteW(target->c_str(), CRED_TYPE_GENERIC, 0);
  }
  std::filesystem::path folder_;
};

}  // namespace duvovu::testing
