#pragma once
// The gateway's steps behind the method table, shared by its units. Each
// returns the call's reply: a status document, an agent result, or the
// sentence for the person.
#include <asio/awaitable.hpp>
#include <string_view>

#include "agent/host.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "gateway/services.hpp"

namespace duvovu {
namespace text {
inline constexpr const char* kWindowUnavailable = "Duvovu window is unavailable";
}

namespace gateway {

// One agent request; on success the agent's result is dropped and a fresh
// status document is the reply.
asio::awaitable<Result<Json>> forward_then_status(const Host& host, ShellServices& shell, std::string_view method,
                                                  Json value);

// Local confirmations.
asio::awaitable<Result<Json>> runtime_consent(const Host& host, ShellServices& shell, Json value);
asio::awaitable<Result<Json>> disconnect(const Host& host, ShellServices& shell);
asio::awaitable<Result<Json>> cadrel_configure(const Host& host, ShellServices& shell, const Caller& caller,
                                               Json value);

// The folder picker and the agent's selectFolder.
asio::awaitable<Result<Json>> choose_folder(const Host& host, ShellServices& shell);

}  // namespace gateway
}  // namespace duvovu
