#pragma once
// What the test helpers do differently per system, Linux's way (the
// Windows one: ../windows/test_system_windows.hpp; both through ../test_system.hpp).
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/json.hpp"

namespace duvovu::testing {

// The temporary folder; tolerates a TMPDIR that is set but empty.
inline std::filesystem::path temp_root() {
  std::error_code error;
  auto path = std::filesystem::temp_directory_path(error);
  return error || path.empty() ? std::filesystem::path("/tmp") : path;
}

// The variables a launched agent recorded, in the form the host's choice of
// them can be compared in: as they are.
inline Json launched_environment(const Json& recorded) { return recorded; }

// The agent runtime's file name in an installation.
inline constexpr const char* kRuntimeFile = "bridge-node";

// Puts `runtime` into a test installation as `target`.
inline void install_runtime(const std::filesystem::path& runtime, const std::filesystem::path& target) {
  std::filesystem::create_symlink(runtime, target);
}

// The agent's start reads its key from the keyring: a private one, from
// scripts/test-session.
inline bool credential_store_available() { return ::getenv("DUVOVU_TEST_KEYRING") != nullptr; }

inline void set_variable(const char* name, const char* value) { ::setenv(name, value, 1); }
inline void unset_variable(const char* name) { ::unsetenv(name); }

inline bool process_alive(long long pid) {
  // A zombie still "exists"; look at its state instead.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

}  // namespace duvovu::testing
