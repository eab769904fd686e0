#pragma once
// The agent start: storage directory and key, launch inside containment,
// "initialize", and publishing the pipe in the host's agent connection.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "agent/host.hpp"

namespace duvovu {

struct AgentStartConfig {
  std::string identifier;  // names the storage directory and the credential
  std::string version;
  // The folder holding bridge-node; nothing when the executable cannot be located.
  std::optional<std::filesystem::path> executable_dir;
  // The folder holding sidecar/agent.cjs; nothing when it cannot be determined.
  std::optional<std::filesystem::path> resource_dir;
  std::chrono::steady_clock::duration exchange_limit = kExchangeLimit;
};

// Fills the config from the running executable's location and the fixed identity.
AgentStartConfig installed_agent_config();

// Launches bridge-node with the agent script inside its containment and
// returns the pipe, before any request has been exchanged.
Result<std::unique_ptr<AgentPipe>> launch_agent(const asio::any_io_executor& executor, const AgentStartConfig& config);

asio::awaitable<Status> agent_start(Host host, AgentStartConfig config);

}  // namespace duvovu
