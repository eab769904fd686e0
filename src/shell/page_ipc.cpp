#include "shell/page_ipc.hpp"

namespace duvovu::shell {
namespace {

constexpr const char* kUnknownCommand = "Unknown Duvovu command";

// Compact JSON that is also a valid script literal on its own: everything
// outside ASCII is escaped (so U+2028 and U+2029 cannot end a line), and
// bytes that are not UTF-8 become U+FFFD instead of failing the reply.
std::string script_literal(const Json& value) {
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

}  // namespace

std::string ipc_script(std::string_view channel, AnswerRoute answers) {
  // The channel is taken once, so replacing it later changes nothing; the
  // invoke object and the settle function cannot be replaced.
  std::string script = R"JS((() => {
  "use strict";
  const channel = @CHANNEL@;
  const pending = new Map();
  // Ids start at a random point, so an answer meant for a page that has since
  // been reloaded cannot settle a call of the new one.
  let nextId = 1 + Math.floor(Math.random() * 2 ** 40);
  const send = (cmd, args) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    try {
      channel.postMessage(JSON.stringify({ id, cmd, args }));
    } catch (error) {
      pending.delete(id);
      reject(error);
    }
  });
  // The page's first status is asked for now, at document start, so the
  // host's answer overlaps the page's loading; the page's own first status
  // call takes it instead of asking again.
  let firstStatus = send("bridge_call", { method: "status", value: null });
  firstStatus.catch(() => {});  // whoever takes it sees the rejection
  const asksStatus = (cmd, args) =>
    cmd === "bridge_call" && args !== null && typeof args === "object" && args.method === "status" && args.value === null;
  const invoke = (cmd, args) => {
    if (firstStatus === null || !asksStatus(cmd, args)) return send(cmd, args);
    const answer = firstStatus;
    firstStatus = null;
    return answer;
  };
  const settle = (id, ok, payload) => {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) call.resolve(payload); else call.reject(payload);
  };
  const fixed = { enumerable: false, configurable: false, writable: false };
  Object.defineProperty(window, "__DUVOVU_IPC__", { ...fixed, value: Object.freeze({ invoke }) });
  Object.defineProperty(window, "__DUVOVU_IPC_SETTLE__", { ...fixed, value: settle });
@ANSWERS@})();
)JS";
  // Only the host raises the channel's "message" events; a page script cannot.
  constexpr std::string_view kChannelAnswers = R"JS(  channel.addEventListener("message", (event) => {
    const answer = event.data;
    if (answer === null || typeof answer !== "object" || !Number.isSafeInteger(answer.id)) return;
    settle(answer.id, answer.ok === true, answer.payload);
  });
)JS";
  auto fill = [&script](std::string_view marker, std::string_view text) {
    script.replace(script.find(marker), marker.size(), text);
  };
  fill("@CHANNEL@", channel);
  fill("@ANSWERS@", answers == AnswerRoute::channel_message ? kChannelAnswers : std::string_view());
  return script;
}

std::optional<IpcRequest> parse_ipc_message(std::string_view message) {
  Json parsed = Json::parse(message, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  auto id = parsed.find("id");
  if (id == parsed.end() || !id->is_number_unsigned()) return std::nullopt;

  IpcRequest request{id->get<std::uint64_t>(), fail(kUnknownCommand)};
  auto command = parsed.find("cmd");
  if (command == parsed.end() || !command->is_string() || command->get_ref<const std::string&>() != "bridge_call") {
    return request;
  }
  auto args = parsed.find("args");
  if (args == parsed.end() || !args->is_object()) {
    request.call = fail(kInvalidRequest);
    return request;
  }
  auto method = args->find("method");
  if (method == args->end() || !method->is_string()) {
    request.call = fail(kInvalidRequest);
    return request;
  }
  auto value = args->find("value");
  request.call = BridgeArguments{method->get<std::string>(), value == args->end() ? Json() : std::move(*value)};
  return request;
}

std::string settle_script(std::uint64_t id, const Result<Json>& reply) {
  std::string script = "window.__DUVOVU_IPC_SETTLE__(" + std::to_string(id);
  script += reply ? ",true," + script_literal(*reply) : ",false," + script_literal(Json(reply.error()));
  script += ");";
  return script;
}

std::string answer_message(std::uint64_t id, const Result<Json>& reply) {
  Json message = Json::object({{"id", id}, {"ok", reply.has_value()}});
  message["payload"] = reply ? *reply : Json(reply.error());
  return script_literal(message);
}

}  // namespace duvovu::shell
