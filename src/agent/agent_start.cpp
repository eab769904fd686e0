#include "agent/agent_start.hpp"

#include <asio/this_coro.hpp>

#include "agent/storage_key.hpp"
#include "core/app_identity.hpp"
#include "core/path_text.hpp"
#include "core/startup_trace.hpp"

namespace duvovu {
namespace text {
inline constexpr const char* kCannotLocateDuvovu = "Cannot locate Duvovu";
inline constexpr const char* kCannotLocateAgent = "Cannot locate agent";
inline constexpr const char* kCannotStartAgent = "Cannot start the bundled Duvovu agent";
inline constexpr const char* kCannotSupervise = "Cannot supervise the Duvovu agent";
inline constexpr const char* kCannotConnect = "Cannot connect to agent";
}  // namespace text

namespace {

platform::Environment agent_environment() {
  return platform::copy_environment(
      {"HOME", "USERPROFILE", "APPDATA", "LOCALAPPDATA", "TEMP", "TMP", "TMPDIR", "SYSTEMROOT", "WINDIR"});
}

}  // namespace

// An unknown executable path leaves both folders empty; launch_agent turns that into a failure, so
// nothing is reported here.
AgentStartConfig installed_agent_config() {
  AgentStartConfig config{std::string(kIdentifier), std::string(kVersion), std::nullopt, std::nullopt};
  if (auto executable = platform::own_executable(); executable && executable->has_parent_path()) {
    config.executable_dir = executable->parent_path();
    // An installed application keeps its resources beside the executable.
    config.resource_dir = executable->parent_path();
  }
  return config;
}

Result<std::unique_ptr<AgentPipe>> launch_agent(const asio::any_io_executor& executor,
                                                const AgentStartConfig& config) {
  if (!config.executable_dir) return fail(text::kCannotLocateDuvovu);
  if (!config.resource_dir) return fail(text::kCannotLocateAgent);

  platform::LaunchSpec spec{*config.executable_dir / platform::runtime_file_name(),
                            {"--use-system-ca", "--no-warnings", utf8_path(*config.resource_dir / "sidecar" / "agent.cjs")},
                            agent_environment()};
  spec.input = platform::Stdio::piped;
  spec.output = platform::Stdio::piped;
  spec.grouping = platform::Grouping::own_group;  // contained below
  auto launched = platform::launch(executor, spec);
  if (!launched) return fail(text::kCannotStartAgent);
  auto process = std::move(*launched);

  if (process->waited()) return fail(text::kAgentStopped);
  auto containment = platform::contain(*process);
  if (!containment) return fail(text::kCannotSupervise);

  auto requests = process->take_stdin();
  auto responses = process->take_stdout();
  if (!requests || !responses) return fail(text::kCannotConnect);

  return std::make_unique<AgentPipe>(std::move(process), std::move(*requests), std::move(*responses),
                                     std::move(containment), config.exchange_limit);
}

// Host and config are taken by value so the coroutine frame owns them across its suspensions.
asio::awaitable<Status> agent_start(Host host, AgentStartConfig config) {
  auto directory = storage_directory(config.identifier);
  if (!directory) co_return fail(directory.error());
  trace_point("storage key read begins");
  auto key = obtain_storage_key(config.identifier, *directory);
  if (!key) co_return fail(key.error());
  trace_point("storage key read");
  // The raw key is needed only for its text form; drop it at once.
  SecretText key_base64 = key_text(key->span());
  key->clear();

  auto pipe = launch_agent(co_await asio::this_coro::executor, config);
  if (!pipe) co_return fail(pipe.error());
  trace_point("agent runtime launched");

  Json value = Json::object();
  value["directory"] = utf8_path(*directory);
  value["key"] = key_base64.str();
  value["mode"] = std::string(kRunMode);
  value["version"] = config.version;
  auto initialized = co_await exchange(**pipe, "initialize", std::move(value));
  key_base64.clear();
  trace_point("agent answered initialize");
  // Covers an error the agent reported, after which it may still run, as well as a breach, where
  // exchange has already called end_agent.
  if (!initialized) {
    // Ended and reaped before we report, so the failed attempt leaves nothing running.
    co_await (*pipe)->end_agent();
    co_return fail(initialized.error());
  }

  // The lock is taken only after initialize succeeded, so during a first start other requests find
  // an empty connection and fail at once instead of queueing behind the launch.
  auto connection = co_await host.agent_connection().lock();
  *connection = std::move(*pipe);  // an older pipe, if any, is released here
  co_return Status{};
}

}  // namespace duvovu
