#pragma once
// One update check's world for the tests: a scenario published on the local
// release host, a scripted agent behind the real agent pipe, and the host.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "agent/agent_start.hpp"
#include "release_host.hpp"
#include "update/update_check.hpp"
#include "core/task_pool.hpp"
#include "lock_now.hpp"

namespace duvovu::testing {

inline std::string unavailable(const std::string& reason) { return "Update unavailable: " + reason; }
inline const std::string kInstalling = "Installing update. Duvovu will restart…";

// Scripted-agent steps that answer one request with a result or an error.
inline std::string answer(const Json& result) {
  return "raw " + Json("{\"id\":{id},\"result\":" + result.dump() + "}\n").dump();
}
inline std::string refusal(const std::string& error) {
  return "raw " + Json("{\"id\":{id},\"error\":" + Json(error).dump() + "}\n").dump();
}

// One check's world. As made, it holds a release that installs.
struct Scenario {
  const ReleaseHost& release = ReleaseHost::shared();
  std::string folder;  // the release location's folder on the host
  ReleaseSettings settings;
  Json policy;
  std::optional<std::string> policy_error;
  std::optional<std::string> stop_error;
  Json manifest;
  std::optional<std::string> manifest_text;  // served instead of `manifest`
  std::string installer;                     // the fixture served beside the manifest
  // Linux cannot run the Windows installer: once the check hands it over,
  // this script is started in its place, through the real installer start.
  // Empty: the installer itself is started (Windows).
  std::string runs_as = "setup.ps1";
  std::map<std::string, std::string> redirects;  // file name -> Location it answers with
  std::string origin = release.origin;           // where the release location points
  // The system's proxy settings the check sees; unset: none.
  std::optional<SystemProxySettings> system_proxy;
  std::optional<ScriptAnswer> proxy_script;  // what their configuration script answers

  explicit Scenario(std::string name) : folder(std::move(name)) {
    settings.public_key = release.key_setting("release.pub");
    settings.location = location();
    settings.publisher_organization = "Quenrich Test";
    settings.publisher_common_name = "Quenrich Test Publisher";
    manifest = {{"version", "0.3.0"}, {"notes", "Faster folder scans"}, {"pub_date", "2026-12-01T09:00:00Z"}};
    use_installer("setup.exe");
  }

  std::string location() const { return origin + "/" + folder + "/"; }
  Json& entry() { return manifest["platforms"][std::string(kPlatformKey)]; }

  // Offers `name`, correctly signed and listed in the policy.
  void use_installer(const std::string& name) {
    installer = name;
    entry() = {{"url", location() + name}, {"signature", release.text(name + ".minisig.b64")}};
    policy = {{"version", "0.3.0"}, {"files", {{{"url", name}, {"sha512", release.text(name + ".sha512")}}}}};
  }
  // The release signature variants are made for setup.ps1, which this offers.
  void sign_with(const std::string& variant) {
    use_installer("setup.ps1");
    entry()["signature"] = release.text("setup.ps1." + variant + ".minisig.b64");
  }
  void offer_from(const std::string& url) { entry()["url"] = url; }
  // Offers `name` beside the manifest, listed in the policy with the installer's digest.
  void offer_listed(const std::string& name) {
    offer_from(location() + name);
    policy["files"][0]["url"] = name;
  }
  void list_digest(const std::string& digest) { policy["files"][0]["sha512"] = digest; }
  // The release published under the name only the tunnelling proxy knows,
  // behind the system proxy `settings`.
  void behind_proxy(SystemProxySettings settings, std::optional<ScriptAnswer> script = std::nullopt) {
    origin = "https://release.test:" + release.port;
    this->settings.location = location();
    use_installer(installer);
    system_proxy = std::move(settings);
    proxy_script = std::move(script);
  }
};

inline std::vector<std::uint8_t> wait_for_copy(const std::filesystem::path& file, std::size_t size) {
  for (int i = 0; i < 500; ++i) {
    std::error_code error;
    if (std::filesystem::file_size(file, error) == size && !error) {
      std::ifstream in(file, std::ios::binary);
      return {std::istreambuf_iterator<char>(in), {}};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

// The scenario published on the release host, an agent answering as it says,
// and a host whose agent connection holds that agent.
class CheckSession {
 public:
  explicit CheckSession(const Scenario& scenario, const std::string& agent_steps = {})
      : scenario_(scenario),
        layout_(agent_steps.empty() ? default_steps(scenario) : agent_steps),
        temp_root_(fresh_directory("update-temp")) {
    const auto& release = scenario.release;
    const auto folder = release.www / scenario.folder;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "latest.json", std::ios::binary) << scenario.manifest_text.value_or(scenario.manifest.dump());
    std::filesystem::copy_file(release.dir / scenario.installer, folder / scenario.installer,
                               std::filesystem::copy_options::overwrite_existing);
    for (const auto& [name, target] : scenario.redirects) {
      std::filesystem::create_directories((folder / name).parent_path());
      std::ofstream(folder / (name + ".redirect")) << target;
    }
    context.settings = scenario.settings;
    context.ca_bundle = release.dir / "root.pem";
    context.temp_root = temp_root_;
    context.publisher.tool = DUVOVU_PUBLISHER_TOOL;
    context.publisher.trust_anchors = release.dir / "root.pem";
    context.run_installer = [this](std::span<const std::uint8_t> bytes, std::string_view name,
                                     const std::filesystem::path& root) -> asio::awaitable<Status> {
      handed_to_start_.assign(bytes.begin(), bytes.end());
      if (scenario_.runs_as.empty()) co_return co_await run_installer(bytes, name, root);
      co_return co_await run_installer(scenario_.release.bytes(scenario_.runs_as), scenario_.runs_as, root);
    };
    context.restart = [this] { ++restarts; };
    // The test process's own proxy variables play no part.
    context.proxy_route = [settings = scenario.system_proxy.value_or(SystemProxySettings{}),
                           script = scenario.proxy_script](const std::string& url, std::chrono::milliseconds) {
      return choose_proxy_route(url, {}, settings, [&] { return script.value_or(ScriptAnswer{}); });
    };
    auto pipe = launch_agent(pool.get_executor(), layout_.config());
    if (!pipe) ADD_FAILURE() << "cannot launch the scripted agent: " << pipe.error();
    else *lock_now(host.agent_connection()) = std::move(*pipe);
  }
  ~CheckSession() {
    lock_now(host.agent_connection())->reset();  // ends the agent
    pool.join();
    std::error_code ignored;
    std::filesystem::remove_all(temp_root_, ignored);
  }

  void check() { run(pool, run_update_check(host, context)); }

  std::string message() const { return *lock_now(host.update_message()); }
  // The message as a running check's neighbours read it: under its lock.
  std::string current_message() {
    auto read = [](Host host) -> asio::awaitable<std::string> {
      auto message = co_await host.update_message().lock();
      co_return *message;
    };
    return run(pool, read(host));
  }
  // Starts a check that runs under the session's pool; returns once it has
  // shown its first message, with the check still on its way.
  std::future<void> start_check() {
    auto running = asio::co_spawn(pool, run_update_check(host, context), asio::use_future);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (current_message() != "Checking for updates…") {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the check did not show \"Checking for updates…\" within 30 s";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return running;
  }
  bool flag_set() const { return host.update_check().load(); }
  // The methods the agent was asked, in order.
  std::vector<std::string> agent_saw() const {
    std::vector<std::string> seen;
    auto lines = layout_.recorded();
    for (std::size_t i = 1; i < lines.size(); ++i) seen.push_back(lines[i].at("method").get<std::string>());
    return seen;
  }
  bool temp_root_empty() const { return std::filesystem::is_empty(temp_root_); }
  // The bytes the check handed to the installer start.
  std::vector<std::uint8_t> installed() const { return handed_to_start_; }
  // What the script started in the installer's place copied of itself.
  std::vector<std::uint8_t> ran() const {
    return wait_for_copy(temp_root_ / "installed-copy", scenario_.release.bytes(scenario_.runs_as).size());
  }

  TaskPool pool;
  Host host;
  UpdateContext context;
  std::atomic<int> restarts = 0;

 private:
  static std::string default_steps(const Scenario& scenario) {
    return (scenario.policy_error ? refusal(*scenario.policy_error) : answer(scenario.policy)) + "\n" +
           (scenario.stop_error ? refusal(*scenario.stop_error) : answer(nullptr)) + "\n" + answer(nullptr) + "\n";
  }

  const Scenario& scenario_;
  TestLayout layout_;
  std::filesystem::path temp_root_;
  std::vector<std::uint8_t> handed_to_start_;
};

}  // namespace duvovu::testing
