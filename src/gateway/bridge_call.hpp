#pragma once
// bridge_call: the one command the page can invoke. Caller check, update
// gate, method table, confirmations and forwarding to the agent.
#include <asio/awaitable.hpp>
#include <string>

#include "agent/host.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "gateway/services.hpp"

namespace duvovu::gateway {

// `value` is JSON null when the page sent none.
asio::awaitable<Result<Json>> bridge_call(Host host, ShellServices& shell, Caller caller, std::string method,
                                          Json value);

}  // namespace duvovu::gateway
