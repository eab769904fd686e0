// Agent link figures:
//   AgentRequest vs RawPingPong  — a small status round trip through the whole
//     request path, against a bare write+read of the same line on the same pipes;
//   LargeResponse                — a 4 MiB response line collected, parsed, validated;
//   IdleWakeups                  — context switches of this process while idle.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "agent/agent_request.hpp"
#include "agent/agent_start.hpp"
#include "core/task_pool.hpp"

namespace duvovu {
namespace {

struct Layout {
  std::filesystem::path root;
  explicit Layout(const std::string& scenario) {
    root = std::filesystem::path("/tmp") / ("duvovu-bench-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(root / "sidecar");
    std::filesystem::create_symlink(DUVOVU_SCRIPTED_AGENT, root / "bridge-node");
    std::ofstream(root / "sidecar/agent.cjs") << scenario;
  }
  ~Layout() { std::filesystem::remove_all(root); }
  AgentStartConfig config() const { return {"bench", "0.2.0", root, root}; }
};

// A host with a launched agent published in its agent connection.
struct Connected {
  TaskPool pool;
  Layout layout;
  Host host;
  explicit Connected(const std::string& scenario) : layout(scenario) {
    auto pipe = launch_agent(pool.get_executor(), layout.config());
    if (!pipe) throw std::runtime_error(pipe.error());
    *host.agent_connection().try_lock() = std::move(*pipe);
  }
  ~Connected() {
    host.agent_connection().try_lock()->reset();
    pool.join();
  }
};

void AgentRequest(benchmark::State& state) {
  Connected connected("");
  auto loop = [&]() -> asio::awaitable<void> {
    for (auto _ : state) {
      auto answer = co_await agent_request(connected.host, "status", nullptr);
      if (!answer) state.SkipWithError(answer.error().c_str());
    }
  };
  asio::co_spawn(connected.pool, loop(), asio::use_future).get();
}
BENCHMARK(AgentRequest)->UseRealTime();

void RawPingPong(benchmark::State& state) {
  // The same agent binary and the same kind of pipes, launched the same way,
  // driven by plain blocking write and read calls without any of the request path.
  asio::thread_pool pool{1};
  Layout layout("");
  platform::LaunchSpec spec{layout.root / "bridge-node",
                            {"--use-system-ca", "--no-warnings", (layout.root / "sidecar/agent.cjs").string()},
                            platform::Environment{}};
  spec.input = platform::Stdio::piped;
  spec.output = platform::Stdio::piped;
  auto child = std::move(*platform::launch(pool.get_executor(), spec));
  auto in = child->take_stdin();
  auto out = child->take_stdout();
  const int write_fd = in->native_handle();
  const int read_fd = out->native_handle();
  const std::string line = R"({"id":1,"method":"status","value":null})" "\n";
  char buffer[8192];
  for (auto _ : state) {
    if (::write(write_fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) state.SkipWithError("write");
    for (;;) {
      ssize_t n = ::read(read_fd, buffer, sizeof buffer);
      if (n <= 0) {
        state.SkipWithError("read");
        break;
      }
      if (buffer[n - 1] == '\n') break;
    }
  }
  child.reset();
  pool.join();
}
BENCHMARK(RawPingPong)->UseRealTime();

void LargeResponse(benchmark::State& state) {
  Connected connected("default big 4194304\n");
  auto loop = [&]() -> asio::awaitable<void> {
    for (auto _ : state) {
      auto answer = co_await agent_request(connected.host, "status", nullptr);
      if (!answer) state.SkipWithError(answer.error().c_str());
    }
  };
  asio::co_spawn(connected.pool, loop(), asio::use_future).get();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4'194'304);
}
BENCHMARK(LargeResponse)->UseRealTime()->Unit(benchmark::kMillisecond);

long context_switches() {
  long total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.find("ctxt_switches:") != std::string::npos) total += std::stol(line.substr(line.find(':') + 1));
  }
  return total;
}

void IdleWakeups(benchmark::State& state) {
  Connected connected("");
  asio::co_spawn(connected.pool, agent_request(connected.host, "status", nullptr), asio::use_future).get();
  long switches = 0;
  for (auto _ : state) {
    const long before = context_switches();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    switches += context_switches() - before - 2;  // this thread's own sleep and wake
  }
  state.counters["wakeups_per_2s"] = benchmark::Counter(static_cast<double>(switches), benchmark::Counter::kAvgIterations);
}
BENCHMARK(IdleWakeups)->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace duvovu

BENCHMARK_MAIN();
