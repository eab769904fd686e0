#pragma once
// What the test helpers do differently per system, Windows' way (the
// Linux one: ../linux/test_system_linux.hpp; both through ../test_system.hpp).
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/json.hpp"

namespace duvovu::testing {

// The temporary folder. Without one the suite stops here: an empty path
// would put the tests' files in the current folder instead.
inline std::filesystem::path temp_root() {
  std::error_code error;
  auto path = std::filesystem::temp_directory_path(error);
  if (error || path.empty()) {
    std::fprintf(stderr, "The tests need a temporary folder (TMP or TEMP): %s\n",
                 error ? error.message().c_str() : "none is set");
    std::abort();
  }
  return path;
}

// Wine stands in for Windows when the suites run on Linux (scripts/windows-test).
inline bool under_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The variables a launched agent recorded, in the form the host's choice of
// them can be compared in. Windows treats names case-insensitively (compared
// upper-cased here), and Wine adds its own bookkeeping variables (WINE...,
// SystemDrive) to every process it starts, which Windows does not.
inline Json launched_environment(const Json& recorded) {
  Json seen = Json::object();
  const bool wine = under_wine();
  for (const auto& [name, value] : recorded.items()) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (wine && (upper.starts_with("WINE") || upper == "SYSTEMDRIVE")) continue;
    seen[upper] = value;
  }
  return seen;
}

// The agent runtime's file name in an installation.
inline constexpr const char* kRuntimeFile = "bridge-node.exe";

// Puts `runtime` into a test installation as `target`; links need privileges
// on Windows, so it is a copy.
inline void install_runtime(const std::filesystem::path& runtime, const std::filesystem::path& target) {
  std::filesystem::copy_file(runtime, target);
}

// Credential Manager is always there.
inline bool credential_store_available() { return true; }

inline void set_variable(const char* name, const char* value) { ::_putenv_s(name, value); }
inline void unset_variable(const char* name) { ::_putenv_s(name, ""); }  // an empty value removes it

inline bool process_alive(long long pid) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

}  // namespace duvovu::testing
