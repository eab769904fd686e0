// What one `status` call costs the host on top of the agent's own answer.
//
//   StatusCall   bridge_call("status") end to end: caller check, the agent
//                request under both locks, the host members, the start-at-
//                sign-in query against a real autostart entry;
//   AgentRequest the agent request alone (agent link, no gateway), same answer;
//   AgentAnswer  the same agent answering the same ~10 KB line over the same
//                kind of pipes, driven by bare write and read calls: the
//                agent's own answer time, pipe transit included.
//
// Host time per call = StatusCall - AgentAnswer (real time). StatusCall also
// reports this process's CPU time; the agent runs in another process, so that
// figure is host work only.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "agent/agent_request.hpp"
#include "agent/agent_start.hpp"
#include "gateway/bridge_call.hpp"
#include "scripted_shell.hpp"
#include "core/task_pool.hpp"

namespace duvovu {
namespace {

// A status document of about 10 KB, shaped as the agent's: a connection,
// folders, runtime requests and recent activity.
std::string agent_status_text() {
  Json status = {{"connected", true}, {"paused", false}, {"maxFileBytes", 26214400},
                 {"lastSync", "2025-03-14T09:26:53.589Z"},
                 {"connection", {{"name", "Front desk"}, {"url", "https://corvanta.example"}, {"scope", "business"},
                                 {"serverName", "Acme Books"}, {"deviceId", "dev-3f1c9a7e"}}},
                 {"selectedFolders", Json::array()}, {"sources", Json::array()},
                 {"runtimeRequests", Json::array()}, {"activity", Json::array()}};
  for (int i = 0; i < 12; ++i) {
    status["sources"].push_back({{"id", "src-" + std::to_string(i)}, {"name", "Ledgers " + std::to_string(2014 + i)},
                                 {"root", "/home/ann/Documents/Ledgers " + std::to_string(2014 + i)},
                                 {"paused", i % 5 == 0},
                                 {"observed", {{"unavailable", false}, {"files", {"a.pdf", "b.xlsx", "c.csv"}},
                                               {"skipped", 2}, {"limited", false}}}});
  }
  for (int i = 0; i < 8; ++i) {
    status["runtimeRequests"].push_back(
        {{"id", "rq-" + std::to_string(i)}, {"digest", "sha256-9c1185a5c5e9fc54612808977ee8f548b2258d31"},
         {"sourceId", "src-" + std::to_string(i)}, {"scope", i % 2 ? "folder" : "file"},
         {"path", "2024/invoices/march.pdf"}, {"runtimeName", "Ledger Bot"}, {"company", "Acme Books"},
         {"runtimeId", "rt-ledger-7"}, {"publicKeyHash", "b3f1c0de"}, {"revision", i}, {"maxAgeMs", 60000},
         {"approved", i % 3 == 0}});
  }
  while (status.dump().size() < 10'000) {
    status["activity"].push_back({{"ok", true}, {"at", "2025-03-14T09:26:53.589Z"}});
  }
  return status.dump();
}

struct Bench {
  TaskPool pool;
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("duvovu-gateway-bench-" + std::to_string(std::random_device()()));
  std::string answer_line = R"({"id":{id},"result":)" + agent_status_text() + "}\n";

  Bench() {
    std::filesystem::create_directories(root / "sidecar");
    std::filesystem::create_symlink(DUVOVU_SCRIPTED_AGENT, root / "bridge-node");
    std::ofstream(root / "sidecar/agent.cjs") << "default raw " << Json(answer_line).dump() << "\n";
  }
  ~Bench() {
    pool.join();
    std::filesystem::remove_all(root);
  }
  AgentStartConfig config() const { return {"bench", "0.2.0", root, root}; }

  // Launches the agent and publishes it in the host's agent connection.
  bool connect(Host& host, benchmark::State& state) {
    auto pipe = launch_agent(pool.get_executor(), config());
    if (!pipe) {
      state.SkipWithError(pipe.error().c_str());
      return false;
    }
    *host.agent_connection().try_lock() = std::move(*pipe);
    return true;
  }
};

void StatusCall(benchmark::State& state) {
  Bench bench;
  // The real start-at-sign-in facility, enabled, in a private config folder.
  setenv("XDG_CONFIG_HOME", (bench.root / "config").c_str(), 1);
  auto registration = platform::make_startup_registration("/opt/Corvanta Duvovu/corvanta-duvovu");
  registration->enable();
  testing::ScriptedShell shell;
  shell.registration = registration.get();
  gateway::ShellServices services = shell.services();

  Host host;
  if (!bench.connect(host, state)) return;

  // Named, not braced inside the co_await (docs/architecture.md: code style, GCC 12).
  const gateway::Caller main_window{"main", 1};
  auto loop = [&]() -> asio::awaitable<void> {
    for (auto _ : state) {
      auto document = co_await gateway::bridge_call(host, services, main_window, "status", nullptr);
      if (!document || !document->contains("connected")) state.SkipWithError("no status document");
    }
  };
  asio::co_spawn(bench.pool, loop(), asio::use_future).get();
  state.counters["answer_bytes"] = static_cast<double>(bench.answer_line.size());
  host.agent_connection().try_lock()->reset();
}
BENCHMARK(StatusCall)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void AgentRequest(benchmark::State& state) {
  Bench bench;
  Host host;
  if (!bench.connect(host, state)) return;
  auto loop = [&]() -> asio::awaitable<void> {
    for (auto _ : state) {
      auto answer = co_await agent_request(host, "status", nullptr);
      if (!answer) state.SkipWithError(answer.error().c_str());
    }
  };
  asio::co_spawn(bench.pool, loop(), asio::use_future).get();
  host.agent_connection().try_lock()->reset();
}
BENCHMARK(AgentRequest)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void AgentAnswer(benchmark::State& state) {
  Bench bench;
  platform::LaunchSpec spec{bench.root / "bridge-node",
                            {"--use-system-ca", "--no-warnings", (bench.root / "sidecar/agent.cjs").string()},
                            platform::Environment{}};
  spec.input = platform::Stdio::piped;
  spec.output = platform::Stdio::piped;
  auto child = std::move(*platform::launch(bench.pool.get_executor(), spec));
  auto in = child->take_stdin();
  auto out = child->take_stdout();
  const int write_fd = in->native_handle();
  const int read_fd = out->native_handle();
  const std::string request = R"({"id":1,"method":"status","value":null})" "\n";
  char buffer[8192];
  for (auto _ : state) {
    if (::write(write_fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
      state.SkipWithError("write");
      break;
    }
    for (;;) {
      const ssize_t n = ::read(read_fd, buffer, sizeof buffer);
      if (n <= 0) {
        state.SkipWithError("read");
        break;
      }
      if (buffer[n - 1] == '\n') break;
    }
  }
  child.reset();
}
BENCHMARK(AgentAnswer)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace duvovu

BENCHMARK_MAIN();
