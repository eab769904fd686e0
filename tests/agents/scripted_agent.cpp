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

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <unistd.h>
extern char** environ;
#endif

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

long long own_pid() {
#ifdef _WIN32
  return static_cast<long long>(GetCurrentProcessId());
#else
  return static_cast<long long>(getpid());
#endif
}

long long start_grandchild() {
#ifdef _WIN32
  wchar_t command[] = L"cmd.exe /c ping -n 600 127.0.0.1 > NUL";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info))
    return -1;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return static_cast<long long>(info.dwProcessId);
#else
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
#endif
}

// The arguments as UTF-8. On Windows the narrow argv is in the ANSI code
// page, which cannot hold every folder name an install may have.
std::vector<std::string> utf8_arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 0; wide != nullptr && i < count; ++i) {
    int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
    arguments.push_back(std::move(text));
  }
  LocalFree(wide);
  return arguments;
#else
  return {argv, argv + argc};
#endif
}

}  // namespace

int main(int argc_narrow, char** argv_narrow) {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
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
      } else {
        steps.push_back(step);
      }
    }
  }
  Json start = {{"argv", Json::array()}, {"env", Json::object()}, {"pid", own_pid()}};
  for (int i = 1; i < argc; ++i) start["argv"].push_back(argv[i]);
#ifdef _WIN32
  wchar_t* block = GetEnvironmentStringsW();
  for (wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
    std::wstring wide(entry);
    if (wide.empty() || wide[0] == L'=') continue;  // drive-letter bookkeeping entries
    int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(), size, nullptr, nullptr);
    auto equals = text.find('=');
    start["env"][text.substr(0, equals)] = equals == std::string::npos ? "" : text.substr(equals + 1);
  }
  FreeEnvironmentStringsW(block);
#else
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    auto equals = text.find('=');
    start["env"][text.substr(0, equals)] = equals == std::string::npos ? "" : text.substr(equals + 1);
  }
#endif
  record(start.dump());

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
