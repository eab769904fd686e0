#pragma once
// A throw-away installation: `bridge-node` (the scripted stand-in runtime or
// the real Node) and sidecar/agent.cjs (a scenario, or the agent script).
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "agent/agent_start.hpp"
#include "core/json.hpp"
#include "test_system.hpp"  // per system: temp_root, kRuntimeFile, process_alive and the like

namespace duvovu::testing {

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
    install_runtime(runtime, root / kRuntimeFile);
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

// Waits (polling) until `done()` holds; false when it still does not after `limit`.
template <class Done>
bool holds_within(Done done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Waits (polling) until the process has ended; false when it outlives `limit`.
inline bool gone_within(long long pid, std::chrono::milliseconds limit) {
  return holds_within([pid] { return !process_alive(pid); }, limit);
}

// A number a test agent wrote to a file (a process id, say).
inline long long read_number(const std::filesystem::path& file) {
  long long value = 0;
  std::ifstream(file) >> value;
  return value;
}

}  // namespace duvovu::testing
