#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>

#include "app/command_line.hpp"
#include "platform/windows/win_support.hpp"

namespace duvovu {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  int count = 0;
  std::unique_ptr<LPWSTR, decltype(&::LocalFree)> wide(::CommandLineToArgvW(::GetCommandLineW(), &count),
                                                        &::LocalFree);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // Text that is not valid UTF-16 cannot be any argument we act on; it
    // stays in place, empty, so positions still count.
    arguments.push_back(platform::windows::to_utf8(wide.get()[i]).value_or(std::string()));
  }
  return arguments;
}

namespace {

// A pipe or a file the starter handed over; a console handle of a console we
// are not attached to, or none at all, does not count.
bool handed_a_stream(DWORD which) {
  HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  const DWORD type = ::GetFileType(handle);
  return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

}  // namespace

void connect_standard_streams() {
  const bool output = handed_a_stream(STD_OUTPUT_HANDLE);
  const bool error = handed_a_stream(STD_ERROR_HANDLE);
  if (output && error) return;
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!output) std::freopen("CONOUT$", "w", stdout);
  if (!error) std::freopen("CONOUT$", "w", stderr);
}

}  // namespace duvovu
