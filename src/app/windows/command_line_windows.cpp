#include <windows.h>
#include <shellapi.h>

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

}  // namespace duvovu
