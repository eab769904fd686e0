#pragma once
// The page's one channel to the host. A script injected at document start
// gives the page `window.__DUVOVU_IPC__.invoke(command, args)`, which posts
// {id, cmd, args} as JSON text to the web view's message handler and returns
// a promise. The host answers by running settle_script() in the page, which
// resolves that promise with the JSON reply or rejects it with the error text.
// `bridge_call` is the only command; anything else is refused.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace duvovu::shell {

// The name of the web view's script message handler the injected script posts to.
inline constexpr std::string_view kIpcHandlerName = "duvovuIpc";

// The script injected at document start; `channel` is the script expression
// of the web view's message handler (its postMessage takes the text).
std::string ipc_script(std::string_view channel);

struct BridgeArguments {
  std::string method;
  Json value;  // JSON null when the page sent none
};

struct IpcRequest {
  std::uint64_t id = 0;
  // The bridge_call arguments, or the text the call is rejected with.
  Result<BridgeArguments> call;
};

// Nothing when the message carries no usable call id: there is no promise to
// settle, so it is dropped.
std::optional<IpcRequest> parse_ipc_message(std::string_view message);

// Script that settles the page's promise for `id` with `reply`.
std::string settle_script(std::uint64_t id, const Result<Json>& reply);

}  // namespace duvovu::shell
