#pragma once
// The agent request: one exchange with the agent held in the host's agent
// connection, under its lock, so the agent sees one request at a time in the
// order the requests reached the lock.
#include <string_view>

#include "agent/host.hpp"

namespace duvovu {

asio::awaitable<Result<Json>> agent_request(Host host, std::string_view method, Json value);

}  // namespace duvovu
