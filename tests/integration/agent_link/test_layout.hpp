#pragma once
// A throw-away installation: `bridge-node` (the scripted stand-in runtime or
// the real Node) and sidecar/agent.cjs (a scenario, or the agent script).
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "agent/agent_start.hpp"
#include "core/json.hpp"

namespace duvovu::testing {

// The temporary folder; tolerates a TMPDIR that is set but empty.
inline std::filesystem::path temp_root() {
  std::error_code error;
  auto path = std::filesystem::temp_directory_path(error);
  return error || path.empty() ? std::filesystem::path("/tmp") : path;
}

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
    std::filesystem::create_symlink(runtime, root / "bridge-node");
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
  // A zombie still "exists"; look at its state instead.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

}  // namespace duvovu::testing
