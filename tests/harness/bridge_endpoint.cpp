#include "bridge_endpoint.hpp"

#include "gateway/bridge_call.hpp"
#include "harness_shell.hpp"
#include "platform/process.hpp"
#include "shell/page_ipc.hpp"

namespace duvovu::harness {
namespace {

using shell::kActionUnfinished;
using shell::kInvalidRequest;

struct PostedCall {
  std::string method;
  Json value;
  std::string label;
  std::optional<std::string> url;
};

std::optional<PostedCall> read_call(const std::string& body) {
  Json posted = Json::parse(body, nullptr, false);
  if (!posted.is_object()) return std::nullopt;
  const auto method = posted.find("method");
  const auto label = posted.find("label");
  const auto url = posted.find("url");
  if (method == posted.end() || !method->is_string()) return std::nullopt;
  if (label != posted.end() && !label->is_string()) return std::nullopt;
  if (url != posted.end() && !url->is_string() && !url->is_null()) return std::nullopt;

  PostedCall call{method->get<std::string>(), Json(), "main", std::nullopt};
  if (const auto value = posted.find("value"); value != posted.end()) call.value = std::move(*value);
  if (label != posted.end()) call.label = label->get<std::string>();
  if (url != posted.end() && url->is_string()) call.url = url->get<std::string>();
  return call;
}

// Built outside the coroutine (docs/architecture.md: code style, GCC 12).
HttpResponse json_reply(Result<Json> reply) {
  Json body = Json::object();
  if (reply) {
    body["ok"] = std::move(*reply);
  } else {
    body["error"] = std::move(reply.error());
  }
  return {200, "OK", "application/json; charset=utf-8", body.dump(-1, ' ', false, Json::error_handler_t::replace),
          {}};
}

// A browser may post text/plain across origins without asking first; JSON it
// must ask about, and nothing here ever says yes. So only the test's own
// requests get through.
bool is_json(std::string_view content_type) {
  const std::string_view type = content_type.substr(0, content_type.find(';'));
  return type == "application/json";
}

}  // namespace

asio::awaitable<HttpResponse> bridge_endpoint(Host host, const Options& options,
                                              platform::StartupRegistration& registration, HttpRequest request) {
  if (!is_json(request.content_type)) co_return HttpResponse{415, "Unsupported Media Type", "text/plain", {}, {}};
  auto call = read_call(request.body);
  if (!call) co_return json_reply(fail(kInvalidRequest));

  HarnessShell shell(options, std::move(call->url));
  // The update check has its own tests against a local release host; here the
  // page only needs the call to come back with a status document. Start at
  // sign-in is the real one.
  gateway::ShellServices services{shell, {}, platform::own_executable(), &registration};
  // Named, then moved (docs/architecture.md: code style, GCC 12).
  gateway::Caller caller{std::move(call->label), 1};
  Result<Json> reply = fail(kActionUnfinished);
  try {
    reply = co_await gateway::bridge_call(std::move(host), services, std::move(caller), std::move(call->method),
                                          std::move(call->value));
  } catch (const std::exception&) {
  }
  co_return json_reply(std::move(reply));
}

}  // namespace duvovu::harness
