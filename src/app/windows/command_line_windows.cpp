#include <windows.h>
#include <shellapi.h>

#include <memory>

#include "app/command_line.hpp"
#include "platform/windows/win32_helpers_windows.hpp"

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
bool handed_a_stream(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  const DWORD type = ::GetFileType(handle);
  return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

// The console of the program that started this one, attached at the first
// call; INVALID_HANDLE_VALUE when there is none.
HANDLE parent_console() {
  static const HANDLE console = [] {
    // Windows never attaches a GUI program to a console, and then this does
    // nothing; Wine marks one started from a console as attached to a
    // console it cannot write to, and AttachConsole refuses until it is freed.
    ::FreeConsole();
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return INVALID_HANDLE_VALUE;
    return ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  }();
  return console;
}

}  // namespace

bool write_standard_stream(StandardStream stream, std::string_view text) {
  HANDLE handle = ::GetStdHandle(stream == StandardStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (!handed_a_stream(handle)) handle = parent_console();
  if (handle == INVALID_HANDLE_VALUE) return false;
  std::string lines;
  lines.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  DWORD written = 0;
  return ::WriteFile(handle, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr) &&
         written == lines.size();
}

}  // namespace duvovu
