// bridge_call with any value for each method, from the installed window, with
// no agent behind it: the gateway's own checks must hold for every value. A
// dialog is shown only for a disconnect or a live connector setting that is
// exactly true with a text company name and identity; values of the wrong
// type fail with their fixed texts.
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "agent/agent_pipe.hpp"
#include "fuzz_input.hpp"
#include "gateway/bridge_call.hpp"

namespace {

using namespace duvovu;

constexpr std::string_view kMethods[] = {
    "status",        "pair",      "source",          "refresh",         "pause",         "disconnect",
    "runtimeConsent", "chooseFolder", "startup",       "update",          "cadrelConfigure", "cadrelPause",
    "browserProfiles", "browserDevice", "browserQueue", "browserRevoke", "browserReceipt", "browserProfileStart",
    "officeUpdateSettings", "Status"};

class NoStartup : public platform::StartupRegistration {
 public:
  bool enable() override { return true; }
  bool disable() override { return true; }
  std::optional<bool> is_enabled() override { return false; }
};

class InstalledWindow : public gateway::DesktopShell {
 public:
  gateway::DialogAnswer answer = gateway::DialogAnswer::ok;
  int dialogs = 0;
  asio::awaitable<std::optional<std::string>> page_url(const gateway::Caller&) override {
    co_return std::string("http://duvovu.localhost/index.html");
  }
  bool has_main_window() override { return true; }
  asio::awaitable<gateway::DialogAnswer> confirm(gateway::ConfirmRequest) override {
    ++dialogs;
    co_return answer;
  }
  asio::awaitable<gateway::FolderAnswer> pick_folder(std::string) override { co_return gateway::FolderAnswer{}; }
};

const Json* member(const Json& value, const char* name) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(name);
  return found == value.end() ? nullptr : &*found;
}

bool live_connector_with_company(const Json& value) {
  const Json* options = member(value, "options");
  const Json* live = options ? member(*options, "liveEnabled") : nullptr;
  if (live == nullptr || *live != Json(true)) return false;
  const Json* config = member(value, "config");
  const Json* company = config ? member(*config, "company") : nullptr;
  const Json* name = company ? member(*company, "name") : nullptr;
  const Json* guid = company ? member(*company, "guid") : nullptr;
  return name && name->is_string() && guid && guid->is_string();
}

// The text the call must fail with, when the value alone decides it.
std::optional<std::string> fixed_refusal(std::string_view method, const Json& value) {
  if (method == "pause" && !value.is_boolean()) return "Invalid sharing setting";
  if (method == "startup" && !value.is_boolean()) return "Invalid startup setting";
  if (method == "runtimeConsent") {
    const Json* approved = member(value, "approved");
    if (!approved || !approved->is_boolean()) return "Choose approve or remove runtime access";
    const Json* id = member(value, "id");
    const Json* digest = member(value, "digest");
    if (!id || !id->is_string() || !digest || !digest->is_string()) return "Review a current runtime access request";
  }
  if (method == "cadrelConfigure") {
    const Json* options = member(value, "options");
    const Json* live = options ? member(*options, "liveEnabled") : nullptr;
    if (live && !live->is_boolean()) return "Tally access was not enabled.";
  }
  if (method == "officeUpdateSettings" || method == "Status") return "Unknown Duvovu operation";
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view method = kMethods[data[0] % std::size(kMethods)];
  const bool cancel = data[0] & 0x80;
  Json value = Json::parse(fuzz::as_text(data + 1, size - 1), nullptr, false);
  if (value.is_discarded()) return 0;

  asio::io_context io;
  Host host;
  InstalledWindow shell;
  shell.answer = cancel ? gateway::DialogAnswer::cancel : gateway::DialogAnswer::ok;
  NoStartup startup;
  gateway::ShellServices services{shell, {}, std::filesystem::path("/opt/duvovu/corvanta-duvovu"), &startup};
  auto call =
      asio::co_spawn(io, gateway::bridge_call(host, services, gateway::Caller{"main", 1}, std::string(method), value),
                     asio::use_future);
  io.run();
  const Result<Json> reply = call.get();

  const bool dialog_allowed = method == "disconnect" || (method == "cadrelConfigure" && live_connector_with_company(value));
  if (shell.dialogs > (dialog_allowed ? 1 : 0)) fuzz::broken("a dialog was shown for this value");
  if (auto refusal = fixed_refusal(method, value)) {
    if (reply.error() != *refusal) fuzz::broken("a value of the wrong type was not refused with its text");
    if (shell.dialogs != 0) fuzz::broken("a dialog was shown for a refused value");
  }
  return 0;
}
