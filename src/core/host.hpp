#pragma once
// The desktop host's shared state: five reference-counted cells. Copying a
// Host copies the handles; every copy sees and changes the same cells.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "core/async_mutex.hpp"

namespace duvovu {

class AgentPipe;  // the agent link owns its definition

// Lets the host hold a pipe without knowing its layout; the agent link supplies
// the function that releases it.
struct AgentPipeDeleter {
  void (*release)(AgentPipe*) noexcept = nullptr;
  void operator()(AgentPipe* pipe) const noexcept {
    if (pipe != nullptr && release != nullptr) release(pipe);
  }
};
using AgentPipePtr = std::unique_ptr<AgentPipe, AgentPipeDeleter>;

template <class T>
struct Locked {
  AsyncMutex mutex;
  T value;
};

inline constexpr const char* kInitialUpdateMessage = "Automatic updates will be available with a signed release.";

struct Host {
  Host();

  std::shared_ptr<Locked<AgentPipePtr>> agent_connection;
  std::shared_ptr<Locked<std::optional<std::string>>> agent_failure;
  std::shared_ptr<Locked<std::string>> update_message;
  std::shared_ptr<std::atomic<bool>> update_check;
  std::shared_ptr<std::atomic<bool>> quitting;
};

}  // namespace duvovu
