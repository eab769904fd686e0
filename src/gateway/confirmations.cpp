// Local confirmations: the three requests that change what a remote party may
// do with this computer reach the agent only after the person pressed OK in a
// dialog whose text the host composed itself.
#include "gateway/confirmations.hpp"

#include <string>

#include "agent/agent_request.hpp"
#include "gateway/dialog_text.hpp"
#include "gateway/status_document.hpp"

namespace duvovu::gateway {
namespace {

constexpr const char* kChooseApproveOrRemove = "Choose approve or remove runtime access";
constexpr const char* kReviewCurrentRequest = "Review a current runtime access request";
constexpr const char* kRequestChanged = "The runtime request changed. Refresh and review it again.";
constexpr const char* kConfirmationStopped = "Confirmation stopped";
constexpr const char* kReviewCompany = "Review the intended company";
constexpr const char* kReviewCompanyIdentity = "Review the company identity";
constexpr const char* kLocalConfirmationStopped = "Local confirmation stopped.";
constexpr const char* kCadrelLiveNotEnabled = "Tally access was not enabled.";

// The member `name` of `object`, or nothing when `object` is not an object or lacks it.
const Json* member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

bool is_true(const Json* value) { return value != nullptr && value->is_boolean() && value->get<bool>(); }

const Json* find_current_request(const Json& status, const Json& id, const Json& digest) {
  const Json* requests = member(status, "runtimeRequests");
  if (requests == nullptr || !requests->is_array()) return nullptr;
  for (const auto& request : *requests) {
    const Json* request_id = member(request, "id");
    const Json* request_digest = member(request, "digest");
    if (request_id != nullptr && request_digest != nullptr && *request_id == id && *request_digest == digest) {
      return &request;
    }
  }
  return nullptr;
}

ConfirmRequest runtime_dialog(const Json& request) {
  auto text = runtime_access_text(request);
  ConfirmRequest dialog;
  dialog.title = std::move(text.title);
  dialog.message = std::move(text.message);
  return dialog;
}

// Runtime approval and disconnect ask over the main window: true for OK,
// false for Cancel; a missing window or a dialog that ended without an answer
// fails the call.
asio::awaitable<Result<bool>> approved_over_main_window(ShellServices& shell, ConfirmRequest dialog) {
  if (!shell.desktop.has_main_window()) co_return fail(kWindowUnavailable);
  dialog.parent = DialogParent::main_window;
  const DialogAnswer answer = co_await shell.desktop.confirm(std::move(dialog));
  if (answer == DialogAnswer::stopped) co_return fail(kConfirmationStopped);
  co_return answer == DialogAnswer::ok;
}

}  // namespace

asio::awaitable<Result<Json>> runtime_consent(const Host& host, ShellServices& shell, Json value) {
  const Json* approved = member(value, "approved");
  if (approved == nullptr || !approved->is_boolean()) co_return fail(kChooseApproveOrRemove);
  const Json* id = member(value, "id");
  const Json* digest = member(value, "digest");
  if (id == nullptr || !id->is_string() || digest == nullptr || !digest->is_string()) {
    co_return fail(kReviewCurrentRequest);
  }

  // The dialog is built from the agent's current record, never from what the page showed.
  auto status = co_await agent_request(host, "status", nullptr);
  if (!status) co_return fail(std::move(status.error()));
  const Json* request = find_current_request(*status, *id, *digest);
  if (request == nullptr) co_return fail(kRequestChanged);

  if (approved->get<bool>()) {
    auto confirmed = co_await approved_over_main_window(shell, runtime_dialog(*request));
    if (!confirmed) co_return fail(std::move(confirmed.error()));
    // Cancel forwards nothing; the page re-renders from a fresh document.
    if (!*confirmed) co_return co_await status_document(host, shell);
  }
  co_return co_await forward_then_status(host, shell, "runtimeConsent", value);
}

asio::awaitable<Result<Json>> disconnect(const Host& host, ShellServices& shell) {
  ConfirmRequest dialog;
  dialog.title = "Disconnect this computer";
  dialog.message = "Stop sharing this computer with Corvanta? You will need a new connection code to reconnect.";
  auto confirmed = co_await approved_over_main_window(shell, std::move(dialog));
  if (!confirmed) co_return fail(std::move(confirmed.error()));
  if (!*confirmed) co_return co_await status_document(host, shell);
  // Whatever the page sent, the agent gets null.
  co_return co_await forward_then_status(host, shell, "disconnect", nullptr);
}

asio::awaitable<Result<Json>> cadrel_configure(const Host& host, ShellServices& shell, const Caller& caller,
                                               Json value) {
  const Json* options = member(value, "options");
  const Json* live = options != nullptr ? member(*options, "liveEnabled") : nullptr;
  // Only a boolean goes on: the agent might read "true" or 1 as switched on,
  // and that would enable live access without the dialog.
  if (live != nullptr && !live->is_boolean()) co_return fail(kCadrelLiveNotEnabled);
  if (!is_true(live)) {
    co_return co_await forward_then_status(host, shell, "cadrelConfigure", value);
  }

  const Json* config = member(value, "config");
  const Json* company = config != nullptr ? member(*config, "company") : nullptr;
  const Json* name = company != nullptr ? member(*company, "name") : nullptr;
  if (name == nullptr || !name->is_string()) co_return fail(kReviewCompany);
  const Json* guid = member(*company, "guid");
  if (guid == nullptr || !guid->is_string()) co_return fail(kReviewCompanyIdentity);
  const bool writes = is_true(member(*config, "writesEnabled"));

  ConfirmRequest dialog;
  dialog.title = "Enable Cadrel Tally access";
  dialog.message = cadrel_live_access_message(name->get<std::string>(), guid->get<std::string>(), writes);
  dialog.parent = DialogParent::caller;
  dialog.caller = caller;
  // Unlike the other two dialogs, Cancel here is reported as a failure.
  const DialogAnswer answer = co_await shell.desktop.confirm(std::move(dialog));
  if (answer == DialogAnswer::stopped) co_return fail(kLocalConfirmationStopped);
  if (answer == DialogAnswer::cancel) co_return fail(kCadrelLiveNotEnabled);
  co_return co_await forward_then_status(host, shell, "cadrelConfigure", value);
}

}  // namespace duvovu::gateway
