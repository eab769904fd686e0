// Agent link figures, each against the same C++ stand-in agent launched the
// same way:
//   RawPingPong     a small status line written and its answer read with
//                   blocking calls, on pipes no event loop watches: the pipes' cost;
//   AsioPingPong    the same exchange through the task pool's event loop and
//                   nothing else: the floor of this design;
//   AgentRequest    the real request path (lock, numbering, JSON, time limit,
//                   checks, wipes);
//   RawRead/N       an answer line of N bytes read with blocking calls into one buffer;
//   LargeResponse/N the same line through the request path (collected, parsed, checked);
//   IdleWakeups     context switches of this process while idle.
// The ratios the figures are judged by print at the end (medians when run
// with --benchmark_repetitions). For the code's cost run it on one CPU
// (taskset -c N: the agent inherits the mask). With --split-cpus under a mask
// of two or more CPUs this process keeps the first and each agent gets the
// second, so every round trip adds two cross-CPU wake-ups.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/agent_request.hpp"
#include "agent/agent_start.hpp"
#include "core/task_pool.hpp"
#include "core/within.hpp"

namespace duvovu {
namespace {

const std::string kStatusLine = R"({"id":1,"method":"status","value":null})" "\n";

// ---- Where the two processes run ------------------------------------------------

bool split_cpus = false;
cpu_set_t initial_cpus;

cpu_set_t only(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return set;
}

// The n-th CPU of the mask the program was started with.
int allowed_cpu(int n) {
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &initial_cpus) && n-- == 0) return cpu;
  return -1;
}

// With --split-cpus: every thread of this process on the first allowed CPU,
// every agent this process started on the second.
void place_processes() {
  if (!split_cpus) return;
  const cpu_set_t host = only(allowed_cpu(0));
  const cpu_set_t agent = only(allowed_cpu(1));
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    sched_setaffinity(std::stoi(task.path().filename()), sizeof host, &host);
  const std::string parent = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string pid, name, state, ppid;
    if (!(stat >> pid >> name >> state >> ppid)) continue;
    if (name == "(bridge-node)" && ppid == parent) sched_setaffinity(std::stoi(pid), sizeof agent, &agent);
  }
}

// ---- The stand-in agent ---------------------------------------------------------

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

// A host with a launched agent published in its agent connection: the request path.
struct Connected {
  TaskPool pool;
  Layout layout;
  Host host;
  explicit Connected(const std::string& scenario) : layout(scenario) {
    auto pipe = launch_agent(pool.get_executor(), layout.config());
    if (!pipe) throw std::runtime_error(pipe.error());
    *host.agent_connection().try_lock() = std::move(*pipe);
    place_processes();
  }
  ~Connected() {
    host.agent_connection().try_lock()->reset();
    pool.join();
  }

  void requests(benchmark::State& state) {
    auto loop = [&]() -> asio::awaitable<void> {
      for (auto _ : state) {
        auto answer = co_await agent_request(host, "status", nullptr);
        if (!answer) state.SkipWithError(answer.error().c_str());
      }
    };
    asio::co_spawn(pool, loop(), asio::use_future).get();
  }
};

// The same agent binary with the same kind of pipes, launched the same way,
// without the request path around it.
struct Bare {
  TaskPool pool;
  Layout layout;
  std::unique_ptr<platform::ChildProcess> child;
  platform::PipeStream in;
  platform::PipeStream out;

  explicit Bare(const std::string& scenario) : layout(scenario), in(pool), out(pool) {
    platform::LaunchSpec spec{layout.root / "bridge-node",
                              {"--use-system-ca", "--no-warnings", (layout.root / "sidecar/agent.cjs").string()},
                              platform::Environment{}};
    spec.input = platform::Stdio::piped;
    spec.output = platform::Stdio::piped;
    auto launched = platform::launch(pool.get_executor(), spec);
    if (!launched) throw std::runtime_error(launched.error().message());
    child = std::move(*launched);
    in = std::move(*child->take_stdin());
    out = std::move(*child->take_stdout());
    place_processes();
  }
  ~Bare() {
    child.reset();
    pool.join();
  }
};

// Descriptors taken from the event loop (which then never hears of them)
// and made blocking.
struct Unwatched {
  int write_fd;
  int read_fd;
  explicit Unwatched(Bare& bare) : write_fd(bare.in.release()), read_fd(bare.out.release()) {
    for (int fd : {write_fd, read_fd}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  ~Unwatched() {
    ::close(write_fd);
    ::close(read_fd);
  }
  Unwatched(const Unwatched&) = delete;
  Unwatched& operator=(const Unwatched&) = delete;

  // Writes the status line and reads its answer into `buffer`; false on failure.
  bool round_trip(std::vector<char>& buffer) const {
    if (::write(write_fd, kStatusLine.data(), kStatusLine.size()) != static_cast<ssize_t>(kStatusLine.size()))
      return false;
    std::size_t got = 0;
    for (;;) {
      if (got == buffer.size()) buffer.resize(buffer.size() * 2);
      const ssize_t n = ::read(read_fd, buffer.data() + got, buffer.size() - got);
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
      if (buffer[got - 1] == '\n') return true;
    }
  }
};

// ---- The round trips --------------------------------------------------------------

void RawPingPong(benchmark::State& state) {
  Bare bare("");
  Unwatched pipes(bare);
  std::vector<char> buffer(8192);
  for (auto _ : state)
    if (!pipes.round_trip(buffer)) state.SkipWithError("the agent did not answer");
}
BENCHMARK(RawPingPong)->UseRealTime();

void AsioPingPong(benchmark::State& state) {
  Bare bare("");
  auto loop = [&]() -> asio::awaitable<void> {
    char buffer[8192];
    for (auto _ : state) {
      auto [write_error, written] = co_await asio::async_write(bare.in, asio::buffer(kStatusLine), kNoThrow);
      if (write_error) state.SkipWithError("write");
      for (;;) {
        auto [read_error, count] = co_await bare.out.async_read_some(asio::buffer(buffer), kNoThrow);
        if (read_error || count == 0) {
          state.SkipWithError("read");
          break;
        }
        if (buffer[count - 1] == '\n') break;
      }
    }
  };
  asio::co_spawn(bare.pool, loop(), asio::use_future).get();
}
BENCHMARK(AsioPingPong)->UseRealTime();

void AgentRequest(benchmark::State& state) {
  Connected connected("");
  connected.requests(state);
}
BENCHMARK(AgentRequest)->UseRealTime();

// ---- Large lines ------------------------------------------------------------------

std::string big_answers(std::int64_t bytes) { return "default big " + std::to_string(bytes) + "\n"; }

void RawRead(benchmark::State& state) {
  Bare bare(big_answers(state.range(0)));
  Unwatched pipes(bare);
  std::vector<char> buffer(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state)
    if (!pipes.round_trip(buffer)) state.SkipWithError("the agent did not answer");
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void LargeResponse(benchmark::State& state) {
  Connected connected(big_answers(state.range(0)));
  connected.requests(state);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

constexpr std::int64_t kLineSizes[] = {1 << 10, 64 << 10, 1 << 20, 4 << 20};
void line_sizes(benchmark::internal::Benchmark* bench) {
  for (auto size : kLineSizes) bench->Arg(size);
  bench->UseRealTime()->Unit(benchmark::kMicrosecond);
}
BENCHMARK(RawRead)->Apply(line_sizes);
BENCHMARK(LargeResponse)->Apply(line_sizes);

// ---- Idle ---------------------------------------------------------------------------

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

// ---- The ratios -------------------------------------------------------------------

// The console's report, then the ratios between the figures: each from the
// median of the runs reported (or the median aggregate when only aggregates are).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (run.run_type == Run::RT_Iteration) {
        times_[name].push_back(seconds);
      } else if (run.aggregate_name == "median") {
        medians_[name] = seconds;
      }
    }
  }

  void Finalize() override {
    std::printf("\nRatios (time against time; for large lines, throughput against the raw read):\n");
    ratio("AgentRequest / AsioPingPong", "AgentRequest", "AsioPingPong");
    ratio("AsioPingPong / RawPingPong", "AsioPingPong", "RawPingPong");
    ratio("AgentRequest / RawPingPong", "AgentRequest", "RawPingPong");
    for (auto size : kLineSizes) {
      const std::string arg = "/" + std::to_string(size);
      ratio("LargeResponse" + arg + " throughput / RawRead" + arg, "RawRead" + arg, "LargeResponse" + arg);
    }
    ConsoleReporter::Finalize();
  }

 private:
  std::optional<double> figure(const std::string& name) const {
    if (auto median = medians_.find(name); median != medians_.end()) return median->second;
    auto found = times_.find(name);
    if (found == times_.end() || found->second.empty()) return std::nullopt;
    auto times = found->second;
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  }
  void ratio(const std::string& label, const std::string& top, const std::string& bottom) const {
    const auto a = figure(top);
    const auto b = figure(bottom);
    if (a && b && *b > 0) std::printf("  %-52s %.2f\n", label.c_str(), *a / *b);
  }

  std::map<std::string, std::vector<double>> times_;
  std::map<std::string, double> medians_;
};

}  // namespace
}  // namespace duvovu

int main(int argc, char** argv) {
  sched_getaffinity(0, sizeof duvovu::initial_cpus, &duvovu::initial_cpus);
  const auto end = std::remove_if(argv + 1, argv + argc, [](const char* arg) {
    return std::string_view(arg) == "--split-cpus";
  });
  duvovu::split_cpus = end != argv + argc;
  argc = static_cast<int>(end - argv);
  if (duvovu::split_cpus && duvovu::allowed_cpu(1) < 0) {
    std::fprintf(stderr, "--split-cpus needs at least two CPUs (taskset -c A,B)\n");
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  duvovu::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
