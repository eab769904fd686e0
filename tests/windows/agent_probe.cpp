// A stand-in agent runtime that reports how Windows started it. Installed as
// bridge-node.exe in a test layout; it answers every request line with
//   {"id":N,"result":{"console":bool,"inJob":bool,"stdin":T,"stdout":T,"stderr":T}}
// where T is "pipe", "null" (a character device that is no console),
// "console" or "other", all taken at its first instruction.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

std::string kind_of(DWORD which) {
  HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "none";
  switch (::GetFileType(handle)) {
    case FILE_TYPE_PIPE:
      return "pipe";
    case FILE_TYPE_CHAR: {
      DWORD mode = 0;
      return ::GetConsoleMode(handle, &mode) ? "console" : "null";
    }
    default:
      return "other";
  }
}

}  // namespace

int main() {
  BOOL in_job = FALSE;
  ::IsProcessInJob(::GetCurrentProcess(), nullptr, &in_job);
  const nlohmann::json facts = {{"console", ::GetConsoleWindow() != nullptr},
                                {"inJob", in_job != FALSE},
                                {"stdin", kind_of(STD_INPUT_HANDLE)},
                                {"stdout", kind_of(STD_OUTPUT_HANDLE)},
                                {"stderr", kind_of(STD_ERROR_HANDLE)}};
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  for (std::string line; std::getline(std::cin, line);) {
    const auto request = nlohmann::json::parse(line, nullptr, false);
    const nlohmann::json id = request.is_object() && request.contains("id") ? request["id"] : nlohmann::json(0);
    const std::string answer = nlohmann::json{{"id", id}, {"result", facts}}.dump() + "\n";
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    std::fflush(stdout);
  }
  return 0;
}
