// The status document: the agent's own status with the host's members
// written over it. It never fails; a failure becomes its `error` member.
#include "gateway/status_document.hpp"

#include <string>

#include "agent/agent_request.hpp"
#include "core/app_identity.hpp"
#include "core/startup_trace.hpp"

namespace duvovu::gateway {
namespace {

Json error_document(std::string text) { return Json::object({{"error", std::move(text)}}); }

}  // namespace

asio::awaitable<Json> status_document(const Host& host, ShellServices& shell) {
  {
    // A status asked for while the agent starts waits for the start, within
    // its own limits, instead of answering "starting": the page, which asks
    // as soon as it loads, would only ask again half a second later.
    auto start_ended = co_await host.agent_start().lock();
  }
  Json document;
  {
    // Held across the agent request, so the failure text cannot appear while
    // a document is being built. Lock order: this one, then the agent
    // connection (taken inside agent_request).
    auto failure = co_await host.agent_failure().lock();
    if (*failure) {
      document = error_document(**failure);
    } else {
      auto status = co_await agent_request(host, "status", nullptr);
      if (status) trace_point("agent answered the first status");
      document = status ? std::move(*status) : error_document(std::move(status.error()));
    }
  }

  if (document.is_null()) {
    document = Json::object();
  } else if (!document.is_object()) {
    // An array or a scalar cannot carry the host's members; the page would
    // misread it, so it counts as an answer the agent should not have given.
    document = error_document(text::kInvalidResponse);
  }

  document["mode"] = kRunMode;
  document["version"] = kVersion;
  document["startup"] = shell.startup_registration->is_enabled().value_or(false);
  document["startupManaged"] = false;
  document["packaged"] = true;

  std::string updates;
  {
    auto message = co_await host.update_message().lock();
    updates = *message;
  }
  document["updates"] = std::move(updates);
  co_return document;
}

asio::awaitable<Result<Json>> forward_then_status(const Host& host, ShellServices& shell, std::string_view method,
                                                  Json value) {
  if (auto forwarded = co_await agent_request(host, method, std::move(value)); !forwarded) {
    co_return fail(std::move(forwarded.error()));
  }
  co_return co_await status_document(host, shell);
}

}  // namespace duvovu::gateway
