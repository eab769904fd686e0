#pragma once
// A throw-away installation: `bridge-node` (the scripted stand-in runtime or
// the real Node) and sidecar/agent.cjs (a scenario, or the agent script).
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "agent/agent_start.hpp"
#include "core/json.hpp"

namespace duvovu::testing {

// The temporary folder; tolerates a TMPDIR that is set but empty.
inline std::filesystem::path temp_root() {
  std::error_code error;
  auto path = std::filesystem::temp_directory_path(error);
#ifdef _WIN32
  return path;
#else
  return error || path.empty() ? std::filesystem::path("/tmp") : path;
#endif
}

#ifdef _WIN32
// Wine stands in for Windows when the suites run on Linux (scripts/windows-test).
inline bool under_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#endif

// The variables a launched agent recorded, in the form the host's choice of
// them can be compared in. Windows treats names case-insensitively (compared
// upper-cased here), and Wine adds its own bookkeeping variables (WINE...,
// SystemDrive) to every process it starts, which Windows does not.
inline Json launched_environment(const Json& recorded) {
#ifdef _WIN32
  Json seen = Json::object();
  const bool wine = under_wine();
  for (const auto& [name, value] : recorded.items()) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (wine && (upper.starts_with("WINE") || upper == "SYSTEMDRIVE")) continue;
    seen[upper] = value;
  }
  return seen;
#else
  return recorded;
#endif
}

// The agent runtime's file name in an installation.
#ifdef _WIN32
inline constexpr const char* kRuntimeFile = "bridge-node.exe";
#else
inline constexpr const char* kRuntimeFile = "bridge-node";
#endif

inline std::filesystem::path fresh_directory(const std::string& name) {
  std::random_device random;
  auto dir = temp_root() / ("duvovu-" + name + "-" + std::to_string(random()));
  std::filesystem::create_directories(dir);
  return dir;
}

struct TestLayout {
  std::filesystem::path root;
  std::filesystem::path record;  // what the scripted agent saw

  explicit TestLayout(const std::string& scenario, const std::filesystem::path& runtime = DUVOVU_SCRIPTED_AGENT)
      : root(fresh_directory("layout")), record(root / "record.jsonl") {
    std::filesystem::create_directories(root / "sidecar");
#ifdef _WIN32
    std::filesystem::copy_file(runtime, root / kRuntimeFile);  // links need privileges on Windows
#else
    std::filesystem::create_symlink(runtime, root / kRuntimeFile);
#endif
    std::ofstream(root / "sidecar/agent.cjs", std::ios::binary) << "record " << record.string() << "\n" << scenario;
  }
  ~TestLayout() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  AgentStartConfig config(std::chrono::steady_clock::duration limit = kExchangeLimit) const {
    return {"com.quenrich.corvanta.bridge.test", "0.2.0", root, root, limit};
  }

  // Each line the agent recorded: its start record, then every request line.
  std::vector<Json> recorded() const {
    std::vector<Json> lines;
    std::ifstream in(record, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    return lines;
  }
};

// Runs a coroutine on a real pool and waits for its result.
template <class T>
T run(asio::thread_pool& pool, asio::awaitable<T> task) {
  return asio::co_spawn(pool, std::move(task), asio::use_future).get();
}

inline bool process_alive(long long pid) {
#ifdef _WIN32
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return false;
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
#else
  // A zombie still "exists"; look at its state instead.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
#endif
}

// Waits (polling) until the process has ended; false when it outlives `limit`.
inline bool gone_within(long long pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (process_alive(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A number a test agent wrote to a file (a process id, say).
inline long long read_number(const std::filesystem::path& file) {
  long long value = 0;
  std::ifstream(file) >> value;
  return value;
}

}  // namespace duvovu::testing
