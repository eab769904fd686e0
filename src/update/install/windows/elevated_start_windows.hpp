#pragma once
// Windows: a setup program whose manifest asks for administrator rights
// cannot be created directly (CreateProcessW fails with
// ERROR_ELEVATION_REQUIRED); the shell starts it instead, through the "runas"
// verb, which shows the consent prompt.
#include <memory>

#include "core/result.hpp"
#include "platform/process.hpp"

namespace duvovu {

// ERROR_ELEVATION_REQUIRED, which mingw-w64's headers do not define.
inline constexpr unsigned long kErrorElevationRequired = 740;

// Whether a failed CreateProcessW (its GetLastError) calls for the shell's
// elevated start.
bool needs_elevated_start(unsigned long create_error);

// Starts the program through ShellExecuteExW with the "runas" verb, detached,
// with this process's environment: the started process, to be waited for as
// any installer is. A start that gives no process back fails: nothing would
// tell when setup ends, or how.
Result<std::unique_ptr<platform::ChildProcess>> start_elevated(const asio::any_io_executor& executor,
                                                               const platform::LaunchSpec& command);

}  // namespace duvovu
