/*
 * Gives the scripted agent binary streams, its process id, a long-running child, and its arguments
 * and environment on Windows, reading both texts as UTF-16 and converting them to UTF-8.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <cwchar>

#include "../scripted_agent_system.hpp"

namespace scripted_agent {
namespace {

std::string utf8(const wchar_t* wide) {
  // The size counts the terminator: "é" gives 3, so the string holds 2 bytes and the second call's
  // terminator falls on the string's own.
  int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  return text;
}

}  // namespace

void use_binary_streams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

long long own_pid() { return static_cast<long long>(GetCurrentProcessId()); }

long long start_grandchild() {
  // A writable array, because CreateProcessW may modify the command line it is given.
  wchar_t command[] = L"cmd.exe /c ping -n 600 127.0.0.1 > NUL";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info))
    return -1;
  // Closing the handles does not end the child; the pid returned is that of cmd.exe, not of ping.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return static_cast<long long>(info.dwProcessId);
}

std::vector<std::string> utf8_arguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 0; wide != nullptr && i < count; ++i) arguments.push_back(utf8(wide[i]));
  LocalFree(wide);
  return arguments;
}

std::vector<std::pair<std::string, std::string>> environment() {
  std::vector<std::pair<std::string, std::string>> entries;
  wchar_t* block = GetEnvironmentStringsW();
  // The block is a run of terminated strings closed by an empty one, so each step skips the text
  // and its terminator.
  for (wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
    if (entry[0] == L'=') continue;  // drive-letter bookkeeping entries
    std::string text = utf8(entry);
    auto equals = text.find('=');
    entries.emplace_back(text.substr(0, equals), equals == std::string::npos ? "" : text.substr(equals + 1));
  }
  FreeEnvironmentStringsW(block);
  return entries;
}

}  // namespace scripted_agent
