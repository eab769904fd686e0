#pragma once
// Starting the checked installer on this system
// (linux/start_installer_copy_linux.cpp,
// windows/start_installer_copy_windows.cpp): detached from this process, so
// it outlives a restart, with this process's environment, and with the
// switches this system's installers need. What runs is exactly `image`, even
// if something else could write to `file`'s folder: Linux runs a sealed
// in-memory copy (no file is written; the installer works in `file`'s
// folder); Windows writes `file` and holds it open, unwritable and
// undeletable, until the process has started, and refuses when it no longer
// reads as `image`. Blocks while it writes. The started installer comes back
// to be waited for, also when Windows starts it elevated
// (windows/elevated_start_windows.hpp); a start that gives no process back
// fails. run_installer.hpp waits for it.
#include <asio/any_io_executor.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "core/result.hpp"
#include "platform/process.hpp"

namespace duvovu {

Result<std::unique_ptr<platform::ChildProcess>> start_installer_copy(const asio::any_io_executor& executor,
                                                                     std::span<const std::uint8_t> image,
                                                                     const std::filesystem::path& file);

}  // namespace duvovu
