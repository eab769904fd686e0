// Asio's headers must come before <windows.h>.
#include "update/blocking.hpp"
#include "update/child_process.hpp"

#include <windows.h>

namespace duvovu {
namespace {

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// Quotes one argument so the C runtime's command-line parsing gives it back unchanged.
void append_quoted(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

bool create(const ToolCommand& command, DWORD flags, PROCESS_INFORMATION& process) {
  std::wstring program = command.program.wstring();
  std::wstring line;
  append_quoted(line, program);
  for (const auto& argument : command.arguments) append_quoted(line, widen(argument));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  return ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, flags | CREATE_UNICODE_ENVIRONMENT,
                          nullptr, nullptr, &startup, &process) != 0;
}

}  // namespace

asio::awaitable<std::optional<int>> run_tool(ToolCommand command) {
  auto work = [command = std::move(command)]() -> std::optional<int> {
    PROCESS_INFORMATION process{};
    if (!create(command, CREATE_NO_WINDOW, process)) return std::nullopt;
    ::CloseHandle(process.hThread);
    DWORD code = 1;
    bool ended = ::WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                 ::GetExitCodeProcess(process.hProcess, &code) != 0;
    ::CloseHandle(process.hProcess);
    if (!ended) return std::nullopt;
    return static_cast<int>(code);
  };
  co_return co_await run_blocking(std::move(work));
}

Status start_detached(const ToolCommand& command) {
  PROCESS_INFORMATION process{};
  if (!create(command, DETACHED_PROCESS, process)) return fail("cannot start the program");
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return {};
}

}  // namespace duvovu
