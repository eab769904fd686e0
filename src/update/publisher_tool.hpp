#pragma once
// The publisher check's tool on this system (publisher_tool_posix.cpp,
// publisher_tool_windows.cpp): a command that exits with 0 only when `file`
// is signed by the publisher with `fingerprint`. It runs with no window and
// its output discarded.
#include <filesystem>
#include <string_view>

#include "platform/process.hpp"
#include "update/publisher_check.hpp"

namespace duvovu {

platform::LaunchSpec publisher_check_command(const std::filesystem::path& file, std::string_view fingerprint,
                                             const PublisherCheckOptions& options);

}  // namespace duvovu
