#pragma once
// The status document the page renders, and the agent request whose reply
// is a fresh one.
#include <asio/awaitable.hpp>
#include <string_view>

#include "agent/host.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "gateway/services.hpp"

namespace duvovu::gateway {

// The agent's status plus the host's own members.
asio::awaitable<Json> status_document(const Host& host, ShellServices& shell);

// One agent request; on success the agent's result is dropped and a fresh
// status document is the reply.
asio::awaitable<Result<Json>> forward_then_status(const Host& host, ShellServices& shell, std::string_view method,
                                                  Json value);

}  // namespace duvovu::gateway
