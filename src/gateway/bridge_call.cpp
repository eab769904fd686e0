// bridge_call: caller check, update gate and the method table.
#include "gateway/bridge_call.hpp"

#include <array>
#include <string_view>

#include "agent/agent_request.hpp"
#include "core/path_text.hpp"
#include "gateway/confirmations.hpp"
#include "gateway/embedded_origin.hpp"
#include "gateway/folder_selection.hpp"
#include "gateway/status_document.hpp"

namespace duvovu::gateway {
namespace {

constexpr const char* kUnknownWindow = "Unknown Duvovu window";
constexpr const char* kForeignOrigin = kForeignOriginRefusal.data();
constexpr const char* kCheckingForUpdate = "Duvovu is checking for an update. Please try again shortly.";
constexpr const char* kUnknownOperation = "Unknown Duvovu operation";
constexpr const char* kInvalidSharingSetting = "Invalid sharing setting";
constexpr const char* kInvalidStartupSetting = "Invalid startup setting";
constexpr const char* kCannotChangeStartup = "Cannot change the startup setting";
constexpr const char* kCannotLocateSelf = "Could not locate personal Duvovu";

// What every method's handler is handed; each uses what it needs. The
// references point into bridge_call's frame, which outlives the handler.
struct PageCall {
  const Host& host;
  ShellServices& shell;
  const Caller& caller;
  std::string_view method;
  Json& value;
};

using Handler = asio::awaitable<Result<Json>> (*)(PageCall call);

asio::awaitable<Result<Json>> plain_status(PageCall call) { co_return co_await status_document(call.host, call.shell); }

// The value goes to the agent unchanged; the reply is the status document.
asio::awaitable<Result<Json>> forward(PageCall call) {
  co_return co_await forward_then_status(call.host, call.shell, call.method, std::move(call.value));
}

// The value goes to the agent unchanged; the reply is the agent's result as it came.
asio::awaitable<Result<Json>> forward_result(PageCall call) {
  co_return co_await agent_request(call.host, call.method, std::move(call.value));
}

asio::awaitable<Result<Json>> pause_sharing(PageCall call) {
  if (!call.value.is_boolean()) co_return fail(kInvalidSharingSetting);
  co_return co_await forward(call);
}

asio::awaitable<Result<Json>> change_startup(PageCall call) {
  if (!call.value.is_boolean()) co_return fail(kInvalidStartupSetting);
  auto& registration = *call.shell.startup_registration;
  const bool changed = call.value.get<bool>() ? registration.enable() : registration.disable();
  if (!changed) co_return fail(kCannotChangeStartup);
  co_return co_await status_document(call.host, call.shell);
}

asio::awaitable<Result<Json>> run_update(PageCall call) {
  // Whatever the check found reaches the page through the document's `updates`.
  if (call.shell.check_for_update) co_await call.shell.check_for_update();
  co_return co_await status_document(call.host, call.shell);
}

asio::awaitable<Result<Json>> browser_profile_start(PageCall call) {
  // The agent starts this executable in the chosen profile: a path that is
  // not exactly representable as text would name some other file.
  const auto& executable = call.shell.own_executable;
  if (!executable || executable->empty() || !path_is_unicode(*executable)) co_return fail(kCannotLocateSelf);
  Json wrapped = Json::object({{"executable", path_text(*executable)}, {"request", std::move(call.value)}});
  co_return co_await agent_request(call.host, "browserProfileStart", std::move(wrapped));
}

asio::awaitable<Result<Json>> consent(PageCall call) {
  co_return co_await runtime_consent(call.host, call.shell, std::move(call.value));
}

asio::awaitable<Result<Json>> disconnect_computer(PageCall call) {
  co_return co_await disconnect(call.host, call.shell);
}

asio::awaitable<Result<Json>> choose(PageCall call) { co_return co_await choose_folder(call.host, call.shell); }

asio::awaitable<Result<Json>> configure_cadrel(PageCall call) {
  co_return co_await cadrel_configure(call.host, call.shell, call.caller, std::move(call.value));
}

struct Method {
  std::string_view name;
  Handler handler;
};

constexpr std::array kMethods{
    Method{"status", plain_status},
    Method{"pair", forward},
    Method{"source", forward},
    Method{"refresh", forward},
    Method{"pause", pause_sharing},
    Method{"disconnect", disconnect_computer},
    Method{"runtimeConsent", consent},
    Method{"chooseFolder", choose},
    Method{"startup", change_startup},
    Method{"update", run_update},
    Method{"cadrelConfigure", configure_cadrel},
    Method{"cadrelPause", forward},
    Method{"browserProfiles", forward_result},
    Method{"browserDevice", forward_result},
    Method{"browserQueue", forward_result},
    Method{"browserRevoke", forward_result},
    Method{"browserReceipt", forward_result},
    Method{"browserProfileStart", browser_profile_start},
};

Handler find_handler(std::string_view method) {
  for (const auto& entry : kMethods) {
    if (entry.name == method) return entry.handler;
  }
  return nullptr;
}

asio::awaitable<Status> check_caller(ShellServices& shell, const Caller& caller) {
  if (caller.label != "main") co_return fail(kUnknownWindow);
  const auto url = co_await shell.desktop.page_url(caller);
  if (!url) co_return fail(kUnknownWindow);
  if (!is_embedded_asset_url(*url)) co_return fail(kForeignOrigin);
  co_return Status{};
}

}  // namespace

asio::awaitable<Result<Json>> bridge_call(Host host, ShellServices& shell, Caller caller, std::string method,
                                          Json value) {
  if (auto allowed = co_await check_caller(shell, caller); !allowed) co_return fail(std::move(allowed.error()));

  if (value.is_discarded()) value = nullptr;

  // Read once: a check that starts after this point does not stop the call.
  if (host.update_check().load() && method != "status") co_return fail(kCheckingForUpdate);

  const Handler handler = find_handler(method);
  if (handler == nullptr) co_return fail(kUnknownOperation);
  auto step = handler(PageCall{host, shell, caller, method, value});
  co_return co_await std::move(step);
}

}  // namespace duvovu::gateway
