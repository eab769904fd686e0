#pragma once
// The desktop host's shared state, in one block. A Host is a handle to it:
// copies are cheap, and every copy sees and changes the same state.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "agent/agent_pipe.hpp"
#include "core/async_mutex.hpp"
#include "core/locked.hpp"

namespace duvovu {

inline constexpr const char* kInitialUpdateMessage = "Automatic updates will be available with a signed release.";

class Host {
 public:
  Host() : state_(std::make_shared<State>()) {}

  // The agent once "initialize" succeeded; its lock lets one request at a
  // time through, in the order the requests reached it.
  Locked<std::unique_ptr<AgentPipe>>& agent_connection() const { return state_->agent_connection; }
  // Why the agent could not be started; the page shows it instead of a status.
  Locked<std::optional<std::string>>& agent_failure() const { return state_->agent_failure; }
  // Held by the agent start while it runs (Lifecycle::agent_start_under_way):
  // taking it waits for the start to end, within the start's own limits.
  AsyncMutex& agent_start() const { return state_->agent_start; }
  // The line the page shows about updates.
  Locked<std::string>& update_message() const { return state_->update_message; }
  // An update check is under way.
  std::atomic<bool>& update_check() const { return state_->update_check; }
  std::atomic<bool>& quitting() const { return state_->quitting; }

 private:
  struct State {
    Locked<std::unique_ptr<AgentPipe>> agent_connection;
    Locked<std::optional<std::string>> agent_failure;
    Locked<std::string> update_message{kInitialUpdateMessage};
    AsyncMutex agent_start;
    std::atomic<bool> update_check{false};
    std::atomic<bool> quitting{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace duvovu
