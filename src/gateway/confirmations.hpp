#pragma once
// The page methods that reach the agent only after the person pressed OK in
// a dialog the host composed. Each returns the call's reply.
#include <asio/awaitable.hpp>

#include "agent/host.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "gateway/services.hpp"

namespace duvovu::gateway {

asio::awaitable<Result<Json>> runtime_consent(const Host& host, ShellServices& shell, Json value);
asio::awaitable<Result<Json>> disconnect(const Host& host, ShellServices& shell);
asio::awaitable<Result<Json>> cadrel_configure(const Host& host, ShellServices& shell, const Caller& caller,
                                               Json value);

}  // namespace duvovu::gateway
