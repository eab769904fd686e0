// The answering agent of answering-agent.cjs as a program of its own, for the
// Windows build: Node for Windows cannot read a piped stdin under Wine. It is
// placed as the runtime itself (<install>/bridge-node.exe) and started as the
// host starts any runtime; the last argument, <install>/sidecar/agent.cjs,
// tells it where <install> is. Same files, same answers:
//   script.json    read before every answer: {"results": {method: value},
//                  "errors": {method: text}}; a method named in neither answers null;
//   received.jsonl every request line exactly as it arrived.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

using Json = nlohmann::json;

namespace {

Json read_script(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Json::object();  // no script yet: every method answers null
  Json script = Json::parse(std::istreambuf_iterator<char>(in), {}, nullptr, false);
  return script.is_object() ? script : Json::object();
}

// The script's entry for `method` in one of its tables, if it names one.
const Json* entry(const Json& script, const char* table, const std::string& method) {
  auto found = script.find(table);
  if (found == script.end() || !found->is_object()) return nullptr;
  auto item = found->find(method);
  return item == found->end() ? nullptr : &*item;
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc < 2) return 2;
  const auto install = std::filesystem::path(argv[argc - 1]).parent_path().parent_path();
  for (std::string line; std::getline(std::cin, line);) {
    std::ofstream(install / "received.jsonl", std::ios::binary | std::ios::app) << line << '\n';
    const Json request = Json::parse(line);
    const std::string method = request.value("method", "");
    const Json script = read_script(install / "script.json");
    Json answer = {{"id", request.at("id")}};
    if (const Json* error = entry(script, "errors", method)) {
      answer["error"] = *error;
    } else {
      const Json* result = entry(script, "results", method);
      answer["result"] = result ? *result : Json();
    }
    const std::string text = answer.dump() + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  return 0;
}
