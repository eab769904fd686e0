// bridge_call: caller check, update gate and the method table.
#include "gateway/bridge_call.hpp"

#include <array>

#include "agent/agent_request.hpp"
#include "core/path_text.hpp"
#include "gateway/flows.hpp"

namespace duvovu {
namespace {

constexpr const char* kUnknownWindow = "Unknown Duvovu window";
constexpr const char* kForeignOrigin = kForeignOriginRefusal.data();
constexpr const char* kCheckingForUpdate = "Duvovu is checking for an update. Please try again shortly.";
constexpr const char* kUnknownOperation = "Unknown Duvovu operation";
constexpr const char* kInvalidSharingSetting = "Invalid sharing setting";
constexpr const char* kInvalidStartupSetting = "Invalid startup setting";
constexpr const char* kCannotChangeStartup = "Cannot change the startup setting";
constexpr const char* kCannotLocateSelf = "Could not locate personal Duvovu";

enum class Route {
  status,
  forward_then_status,  // forward the value unchanged, answer with the status document
  pause,
  disconnect,
  runtime_consent,
  choose_folder,
  startup,
  update,
  cadrel_configure,
  forward_result,  // forward the value unchanged, answer with the agent's result as it came
  browser_profile_start,
};

struct Method {
  std::string_view name;
  Route route;
};

constexpr std::array kMethods{
    Method{"status", Route::status},
    Method{"pair", Route::forward_then_status},
    Method{"source", Route::forward_then_status},
    Method{"refresh", Route::forward_then_status},
    Method{"pause", Route::pause},
    Method{"disconnect", Route::disconnect},
    Method{"runtimeConsent", Route::runtime_consent},
    Method{"chooseFolder", Route::choose_folder},
    Method{"startup", Route::startup},
    Method{"update", Route::update},
    Method{"cadrelConfigure", Route::cadrel_configure},
    Method{"cadrelPause", Route::forward_then_status},
    Method{"browserProfiles", Route::forward_result},
    Method{"browserDevice", Route::forward_result},
    Method{"browserQueue", Route::forward_result},
    Method{"browserRevoke", Route::forward_result},
    Method{"browserReceipt", Route::forward_result},
    Method{"browserProfileStart", Route::browser_profile_start},
};

std::optional<Route> find_route(std::string_view method) {
  for (const auto& entry : kMethods) {
    if (entry.name == method) return entry.route;
  }
  return std::nullopt;
}

asio::awaitable<Status> check_caller(ShellServices& shell, const Caller& caller) {
  if (caller.label != "main") co_return fail(kUnknownWindow);
  const auto url = co_await shell.desktop.page_url(caller);
  if (!url) co_return fail(kUnknownWindow);
  if (!is_embedded_asset_url(*url)) co_return fail(kForeignOrigin);
  co_return Status{};
}

asio::awaitable<Result<Json>> change_startup(const Host& host, ShellServices& shell, Json value) {
  if (!value.is_boolean()) co_return fail(kInvalidStartupSetting);
  auto& registration = *shell.startup_registration;
  const bool changed = value.get<bool>() ? registration.enable() : registration.disable();
  if (!changed) co_return fail(kCannotChangeStartup);
  co_return co_await status_document(host, shell);
}

asio::awaitable<Result<Json>> browser_profile_start(const Host& host, ShellServices& shell, Json value) {
  // The agent starts this executable in the chosen profile: a path that is
  // not exactly representable as text would name some other file.
  const auto& executable = shell.own_executable;
  if (!executable || executable->empty() || !path_is_unicode(*executable)) co_return fail(kCannotLocateSelf);
  Json wrapped = Json::object({{"executable", path_text(*executable)}, {"request", std::move(value)}});
  co_return co_await agent_request(host, "browserProfileStart", std::move(wrapped));
}

asio::awaitable<Result<Json>> pause_sharing(const Host& host, ShellServices& shell, std::string_view method,
                                            Json value) {
  if (!value.is_boolean()) co_return fail(kInvalidSharingSetting);
  co_return co_await gateway::forward_then_status(host, shell, method, std::move(value));
}

asio::awaitable<Result<Json>> run_update(const Host& host, ShellServices& shell) {
  // Whatever the check found reaches the page through the document's `updates`.
  if (shell.check_for_update) co_await shell.check_for_update();
  co_return co_await status_document(host, shell);
}

asio::awaitable<Result<Json>> plain_status(const Host& host, ShellServices& shell) {
  co_return co_await status_document(host, shell);
}

// Not a coroutine itself: it hands back the routed step for bridge_call to
// await, while bridge_call's frame keeps every argument alive.
asio::awaitable<Result<Json>> dispatch(Route route, const Host& host, ShellServices& shell, const Caller& caller,
                                       std::string_view method, Json value) {
  switch (route) {
    case Route::status:
      return plain_status(host, shell);
    case Route::forward_then_status:
      return gateway::forward_then_status(host, shell, method, std::move(value));
    case Route::pause:
      return pause_sharing(host, shell, method, std::move(value));
    case Route::disconnect:
      return gateway::disconnect(host, shell);
    case Route::runtime_consent:
      return gateway::runtime_consent(host, shell, std::move(value));
    case Route::choose_folder:
      return gateway::choose_folder(host, shell);
    case Route::startup:
      return change_startup(host, shell, std::move(value));
    case Route::update:
      return run_update(host, shell);
    case Route::cadrel_configure:
      return gateway::cadrel_configure(host, shell, caller, std::move(value));
    case Route::forward_result:
      return agent_request(host, method, std::move(value));
    case Route::browser_profile_start:
      return browser_profile_start(host, shell, std::move(value));
  }
  return plain_status(host, shell);  // not reached: every route is handled above
}

}  // namespace

asio::awaitable<Result<Json>> bridge_call(Host host, ShellServices& shell, Caller caller, std::string method,
                                          Json value) {
  if (auto allowed = co_await check_caller(shell, caller); !allowed) co_return fail(std::move(allowed.error()));

  if (value.is_discarded()) value = nullptr;

  // Read once: a check that starts after this point does not stop the call.
  if (host.update_check().load() && method != "status") co_return fail(kCheckingForUpdate);

  const auto route = find_route(method);
  if (!route) co_return fail(kUnknownOperation);
  co_return co_await dispatch(*route, host, shell, caller, method, std::move(value));
}

namespace gateway {

asio::awaitable<Result<Json>> forward_then_status(const Host& host, ShellServices& shell, std::string_view method,
                                                  Json value) {
  if (auto forwarded = co_await agent_request(host, method, std::move(value)); !forwarded) {
    co_return fail(std::move(forwarded.error()));
  }
  co_return co_await status_document(host, shell);
}

}  // namespace gateway
}  // namespace duvovu
