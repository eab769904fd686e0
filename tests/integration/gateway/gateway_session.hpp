#pragma once
// One gateway under test: a Host whose agent is the answering agent, launched
// by the real launch code from a throw-away installation, and a scripted shell.
#include <gtest/gtest.h>

#include <asio/thread_pool.hpp>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>

#include "agent/agent_start.hpp"
#include "core/app_identity.hpp"
#include "core/task_pool.hpp"
#include "gateway/bridge_call.hpp"
#include "lock_now.hpp"
#include "scripted_shell.hpp"
#include "test_layout.hpp"  // fresh_directory, run

namespace duvovu::testing {

// A path that no Unicode text names, in each system's native form: bytes that
// are not UTF-8 on Linux, lone surrogates on Windows. As text it reads
// "/home/ann/caf\uFFFD-\uFFFD\uFFFD" on both.
inline std::filesystem::path non_unicode_path() {
  if constexpr (std::is_same_v<std::filesystem::path::value_type, wchar_t>) {
    return std::wstring(L"/home/ann/caf") + wchar_t(0xD800) + L"-" + wchar_t(0xDC00) + wchar_t(0xDFFF);
  } else {
    return std::string("/home/ann/caf\xe9-\xff\xfe");
  }
}

// The six members the host writes over every status document.
inline Json with_host_members(Json document, bool startup = false,
                              std::string updates = kInitialUpdateMessage) {
  document["mode"] = "personal";
  document["version"] = kVersion;
  document["startup"] = startup;
  document["startupManaged"] = false;
  document["packaged"] = true;
  document["updates"] = std::move(updates);
  return document;
}

// One answering agent for the whole test program, so each test does not pay
// for starting Node. It lives in a throw-away installation:
//   <install>/bridge-node         the build's Node runtime (bridge-node.exe on Windows);
//   <install>/sidecar/agent.cjs   the answering agent (tests/agents);
//   <install>/script.json         what it answers; <install>/received.jsonl what it got.
class SharedAgent {
 public:
  TaskPool pool;
  std::filesystem::path install = fresh_directory("gateway");

  static SharedAgent& instance() {
    static SharedAgent agent;
    return agent;
  }

  // Lends the agent to a test's Host; launches it if there is none yet.
  std::unique_ptr<AgentPipe> lend() {
    std::filesystem::remove(install / "script.json");
    std::filesystem::remove(install / "received.jsonl");
    if (pipe_ && !pipe_->process().waited()) return std::move(pipe_);
    AgentStartConfig config{"com.quenrich.corvanta.bridge.test", std::string(kVersion), install, install};
    auto pipe = launch_agent(pool.get_executor(), config);
    if (!pipe) {
      ADD_FAILURE() << "cannot launch the answering agent: " << pipe.error();
      return {};
    }
    return std::move(*pipe);
  }
  void give_back(std::unique_ptr<AgentPipe> pipe) { pipe_ = std::move(pipe); }

 private:
  SharedAgent() {
    std::filesystem::create_directories(install / "sidecar");
    const std::filesystem::path runtime = DUVOVU_AGENT_RUNTIME;
    const auto placed = install / ("bridge-node" + runtime.extension().string());
    std::error_code unlinkable;
    std::filesystem::create_symlink(runtime, placed, unlinkable);
    if (unlinkable) std::filesystem::copy_file(runtime, placed);
    // Copied, not linked: Node resolves a linked script to its real folder.
    std::filesystem::copy_file(DUVOVU_ANSWERING_AGENT, install / "sidecar/agent.cjs");
  }
  ~SharedAgent() {
    pipe_.reset();  // ends the agent
    pool.join();
    std::error_code ignored;
    std::filesystem::remove_all(install, ignored);
  }
  std::unique_ptr<AgentPipe> pipe_;
};

class GatewaySession {
 public:
  asio::thread_pool& pool = SharedAgent::instance().pool;
  std::filesystem::path install = SharedAgent::instance().install;
  Host host;
  ScriptedShell shell;

  // With `launch` false the agent connection stays empty, as before the agent start.
  explicit GatewaySession(bool launch = true) {
    if (launch) *lock_now(host.agent_connection()) = SharedAgent::instance().lend();
  }
  ~GatewaySession() {
    auto connection = lock_now(host.agent_connection());
    if (*connection) SharedAgent::instance().give_back(std::move(*connection));
  }

  // What the agent answers: {"results": {method: value}, "errors": {method: text}}.
  void script(const Json& script) const {
    std::ofstream(install / "script.json", std::ios::binary | std::ios::trunc) << script.dump();
  }

  // Every request the agent received since the last call, as {"method", "value"}.
  Json received() const {
    Json requests = Json::array();
    const auto file = install / "received.jsonl";
    {
      std::ifstream in(file, std::ios::binary);
      for (std::string line; std::getline(in, line);) {
        const Json request = Json::parse(line);
        requests.push_back({{"method", request.at("method")}, {"value", request.at("value")}});
      }
    }
    std::filesystem::remove(file);
    return requests;
  }

  Result<Json> call(const std::string& method, Json value = nullptr, gateway::Caller caller = {"main", 1}) {
    gateway::ShellServices services = shell.services();
    return run(pool, gateway::bridge_call(host, services, std::move(caller), method, std::move(value)));
  }
};

}  // namespace duvovu::testing
