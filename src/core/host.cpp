#include "core/host.hpp"

namespace duvovu {

Host::Host()
    : agent_connection(std::make_shared<Locked<AgentPipePtr>>()),
      agent_failure(std::make_shared<Locked<std::optional<std::string>>>()),
      update_message(std::make_shared<Locked<std::string>>()),
      update_check(std::make_shared<std::atomic<bool>>(false)),
      quitting(std::make_shared<std::atomic<bool>>(false)) {
  update_message->value = kInitialUpdateMessage;
}

}  // namespace duvovu
