// Asio's headers (through elevated_start_windows.hpp) must come before <windows.h>,
// and <shellapi.h> after it.
#include "update/install/windows/elevated_start_windows.hpp"

#include "platform/windows/win32_helpers_windows.hpp"

#include <shellapi.h>

namespace duvovu {

bool needs_elevated_start(unsigned long create_error) { return create_error == kErrorElevationRequired; }

Result<std::unique_ptr<platform::ChildProcess>> start_elevated(const asio::any_io_executor& executor,
                                                               const platform::LaunchSpec& command) {
  auto line = platform::windows::command_line(command);
  if (!line) return fail("cannot start the program");
  // The shell takes the program and its arguments apart: the arguments are
  // the command line after the quoted program and its separating space.
  const std::wstring program = command.program.wstring();
  const std::size_t quoted_program = program.size() + 2;
  const std::wstring parameters = line->size() > quoted_program ? line->substr(quoted_program + 1) : L"";
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // The process comes back to be waited for; a failure is reported here,
  // never as a dialog.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"runas";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) return fail("cannot start the program");
  // The shell gives no handle when something else (DDE) served the start.
  if (info.hProcess == nullptr) return fail("the elevated start gave no process to wait for");
  return platform::windows::adopt_process(executor, platform::windows::UniqueHandle(info.hProcess));
}

}  // namespace duvovu
