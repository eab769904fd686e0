#pragma once
// bridge_call: the one command the page can invoke. Caller check, update
// gate, method table, confirmations and forwarding to the agent.
#include <string_view>

#include "agent/host.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "gateway/services.hpp"

namespace duvovu {

// `value` is JSON null when the page sent none.
asio::awaitable<Result<Json>> bridge_call(Host host, ShellServices& shell, Caller caller, std::string method,
                                          Json value);

// The status document the page renders: the agent's status plus the host's own members.
asio::awaitable<Json> status_document(const Host& host, ShellServices& shell);

// Embedded-asset origin: scheme "duvovu" (any host), or http with host exactly "duvovu.localhost".
inline constexpr std::string_view kAssetScheme = "duvovu";
inline constexpr std::string_view kAssetHost = "duvovu.localhost";
bool is_embedded_asset_url(std::string_view url);

// The caller check's refusal of a page outside that origin; a shell that
// refuses such a page before its call reaches the gateway uses it too.
inline constexpr std::string_view kForeignOriginRefusal = "Only the installed Duvovu window can perform this operation";

}  // namespace duvovu
