#pragma once
// The host's side of the publisher check on this system
// (linux/publisher_tool_linux.cpp, windows/publisher_tool_windows.cpp): the
// installer's bytes held where the tool reads them and nobody can change
// them, and the command that starts the tool on them.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include "core/result.hpp"
#include "platform/process.hpp"
#include "update/publisher/publisher_check.hpp"

namespace duvovu {

// The bytes the tool reads. Linux: a sealed memory file. Windows: a file in a
// new private folder, open without write or delete sharing; dropping it
// closes the file and removes the folder.
class HeldInstaller {
 public:
  virtual ~HeldInstaller() = default;
  // The open file the tool inherits (read-only on Windows).
  virtual platform::NativeHandle handle() const = 0;
  // How the tool's command line names it.
  virtual void describe(PublisherToolRequest& request) const = 0;
};

// Blocks while it writes.
Result<std::unique_ptr<HeldInstaller>> hold_installer(std::span<const std::uint8_t> bytes,
                                                      std::string_view artifact_name,
                                                      const std::filesystem::path& temp_root);

// The tool (`options.tool`, already resolved) started on `request` with
// `held` as its extra handle; no window, output discarded, and launched so
// that platform::contain() takes it with everything it starts.
platform::LaunchSpec publisher_tool_command(const PublisherToolRequest& request, const HeldInstaller& held,
                                            const PublisherCheckOptions& options);

// The tool's file name beside the program.
std::string_view publisher_tool_file_name();

}  // namespace duvovu
