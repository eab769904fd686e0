// A stand-in agent runtime for protocol and launch tests.
//
// Installed as `bridge-node` in a test layout, it is started exactly as the
// real runtime is: `bridge-node --use-system-ca --no-warnings <dir>/sidecar/agent.cjs`.
// The script argument (the first naming a .cjs file, so the browser host
// script works too) names a scenario file; each of its lines answers one
// request, in order, and once they run out every request is echoed:
//
//   record <file>           (first lines only) append argv, environment and every request line to <file>
//   default <step>          (first lines only) the step used once the list runs out, instead of echo
//   deaf                    (first lines only) never read a request: the host's writes back up, then block
//   echo                    {"id":N,"result":{"method":M,"value":V}}
//   raw <json string>       write this text instead; "{id}" becomes the request's id
//   big <bytes>             an answer line of exactly <bytes> bytes, line feed included
//   twice                   echo this request and, in the same write, an answer for id N+1
//   cut <json string>       write this text, then end with status 0 (a line cut short)
//   silent                  read the request, answer nothing
//   exit <code>             end at once with <code>
//   grandchild <file>       start a long-sleeping child of our own, write its pid to <file>, then echo
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scripted_agent_system.hpp"

using Json = nlohmann::json;

namespace {

std::string record_file;
std::string fallback_step = "echo";

void record(const std::string& text) {
  if (record_file.empty()) return;
  std::ofstream out(record_file, std::ios::app | std::ios::binary);
  out << text << '\n';
}

void write_all(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string echo_line(const Json& id, const Json& request) {
  Json result = Json::object();
  if (request.is_object()) {
    result["method"] = request.contains("method") ? request["method"] : Json();
    result["value"] = request.contains("value") ? request["value"] : Json();
  }
  Json answer = Json::object();
  answer["id"] = id;
  answer["result"] = std::move(result);
  return answer.dump() + "\n";
}

}  // namespace

int main(int argc_narrow, char** argv_narrow) {
  using namespace scripted_agent;
  use_binary_streams();
  const auto argv = utf8_arguments(argc_narrow, argv_narrow);
  const int argc = static_cast<int>(argv.size());
  // The scenario is the script argument: the first one naming a .cjs file
  // (the agent's third, the browser host script's first), else the third.
  std::string script = argc > 3 ? argv[3] : "";
  for (int i = 1; i < argc; ++i) {
    if (argv[i].ends_with(".cjs")) {
      script = argv[i];
      break;
    }
  }
  if (script.empty()) return 2;
  std::vector<std::string> steps;
  bool deaf = false;
  {
    std::ifstream scenario(std::filesystem::path(std::u8string(script.begin(), script.end())), std::ios::binary);
    if (!scenario) return 3;
    std::string step;
    while (std::getline(scenario, step)) {
      if (!step.empty() && step.back() == '\r') step.pop_back();
      if (step.empty() || step[0] == '#') continue;
      if (step.rfind("record ", 0) == 0) {
        record_file = step.substr(7);
      } else if (step.rfind("default ", 0) == 0) {
        fallback_step = step.substr(8);
      } else if (step == "deaf") {
        deaf = true;
      } else {
        steps.push_back(step);
      }
    }
  }
  Json start = {{"argv", Json::array()}, {"env", Json::object()}, {"pid", own_pid()}};
  for (int i = 1; i < argc; ++i) start["argv"].push_back(argv[i]);
  for (auto& [name, value] : environment()) start["env"][name] = std::move(value);
  record(start.dump());
  while (deaf) std::this_thread::sleep_for(std::chrono::hours(1));  // until it is ended

  std::size_t next = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    record(line);
    Json request = Json::parse(line, nullptr, false);
    Json id = request.is_object() && request.contains("id") ? request["id"] : Json(0);
    std::string step = next < steps.size() ? steps[next++] : fallback_step;
    std::istringstream words(step);
    std::string verb;
    words >> verb;
    if (verb == "echo") {
      write_all(echo_line(id, request));
    } else if (verb == "raw" || verb == "cut") {
      std::string literal;
      std::getline(words >> std::ws, literal);
      std::string text = Json::parse(literal).get<std::string>();
      for (auto at = text.find("{id}"); at != std::string::npos; at = text.find("{id}"))
        text.replace(at, 4, id.dump());
      write_all(text);
      if (verb == "cut") return 0;
    } else if (verb == "big") {
      std::size_t total = 0;
      words >> total;
      std::string head = "{\"id\":" + id.dump() + ",\"result\":\"";
      std::string tail = "\"}\n";
      write_all(head + std::string(total - head.size() - tail.size(), 'a') + tail);
    } else if (verb == "twice") {
      Json next_id = id.is_number_unsigned() ? Json(id.get<std::uint64_t>() + 1) : id;
      write_all(echo_line(id, request) + echo_line(next_id, request));
    } else if (verb == "silent") {
      continue;
    } else if (verb == "exit") {
      int code = 0;
      words >> code;
      return code;
    } else if (verb == "grandchild") {
      std::string file;
      words >> file;
      std::ofstream(file) << start_grandchild();
      write_all(echo_line(id, request));
    }
  }
  return 0;
}
