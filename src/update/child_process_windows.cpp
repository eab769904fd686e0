// Asio's headers must come before <windows.h>.
#include "update/blocking.hpp"
#include "update/child_process.hpp"
#include "update/elevated_start.hpp"

#include "platform/windows/win_support.hpp"

namespace duvovu {
namespace {

using platform::windows::UniqueHandle;

// The process and its main thread, or nothing when it cannot be created.
std::optional<UniqueHandle> create(const ToolCommand& command, DWORD flags) {
  auto line = platform::windows::command_line({command.program, command.arguments, {}});
  if (!line) return std::nullopt;
  const std::wstring program = command.program.wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // No environment block: the child gets ours, as a program started from the desktop would.
  if (!::CreateProcessW(program.c_str(), line->data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                        &process))
    return std::nullopt;
  ::CloseHandle(process.hThread);
  return UniqueHandle(process.hProcess);
}

}  // namespace

asio::awaitable<std::optional<int>> run_tool(ToolCommand command) {
  auto work = [command = std::move(command)]() -> std::optional<int> {
    auto process = create(command, CREATE_NO_WINDOW);
    if (!process) return std::nullopt;
    DWORD code = 1;
    if (::WaitForSingleObject(process->get(), INFINITE) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(process->get(), &code))
      return std::nullopt;
    return static_cast<int>(code);
  };
  co_return co_await run_blocking(std::move(work));
}

Status start_detached(const ToolCommand& command) {
  if (create(command, DETACHED_PROCESS)) return {};
  if (needs_elevated_start(::GetLastError())) return start_elevated(command);
  return fail("cannot start the program");
}

}  // namespace duvovu
