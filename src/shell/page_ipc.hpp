#pragma once
// The page's one channel to the host. A script injected at document start
// gives the page `window.__DUVOVU_IPC__.invoke(command, args)`, which posts
// {id, cmd, args} as JSON text to the web view's message handler and returns
// a promise. The host answers either by running settle_script() in the page
// or, where the channel carries messages back (WebView2), by posting
// answer_message() to it; either way the promise for that id resolves with
// the JSON reply or rejects with the error text.
// `bridge_call` is the only command; anything else is refused.
// The script itself asks for a status at document start; the page's first
// status call is answered with that reply, so the host's first answer no
// longer waits for the page's scripts to run.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace duvovu::shell {

// The shell's own words for a call it cannot read, and for a call that ended
// without an answer.
inline constexpr const char* kInvalidRequest = "Invalid Duvovu request";
inline constexpr const char* kActionUnfinished = "Duvovu could not finish this action.";

// The name of the web view's script message handler the injected script posts to.
inline constexpr std::string_view kIpcHandlerName = "duvovuIpc";

// How the host's answers reach the page.
enum class AnswerRoute {
  settle_script,    // the host runs settle_script() in the page
  channel_message,  // the host posts answer_message() to the channel
};

// The script injected at document start; `channel` is the script expression
// of the web view's message handler (its postMessage takes the text; with
// AnswerRoute::channel_message it also raises "message" events carrying the
// host's answers as `data`).
std::string ipc_script(std::string_view channel, AnswerRoute answers = AnswerRoute::settle_script);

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

// JSON text of the message that settles the page's promise for `id` with
// `reply`: {"id":…,"ok":true,"payload":reply} or {"id":…,"ok":false,"payload":"error text"}.
// All ASCII, so it survives any conversion to the channel's encoding.
std::string answer_message(std::uint64_t id, const Result<Json>& reply);

}  // namespace duvovu::shell
