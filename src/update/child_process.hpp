#pragma once
// The two ways the updater starts programs: a checking tool whose exit status
// it awaits, and an installer it starts and leaves running on its own.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/path_text.hpp"  // ToolCommand arguments take paths as utf8_path()
#include "core/result.hpp"

namespace duvovu {

struct ToolCommand {
  std::filesystem::path program;       // a full path; nothing is looked up
  std::vector<std::string> arguments;  // UTF-8, without the program itself
};

// Runs the tool with no window and its output discarded, and waits for it off
// the async runtime's threads. On Linux the tool gets an empty environment (what
// it checks must not depend on ours); on Windows it gets ours, which
// PowerShell needs. Its exit status, or nothing when it could not
// be started or did not exit normally.
asio::awaitable<std::optional<int>> run_tool(ToolCommand command);

// Starts the program detached from this process (its own session on Linux),
// with this process's environment, so it outlives a restart. Fails when the
// program cannot be started.
Status start_detached(const ToolCommand& command);

// Starts `command` as start_detached does, where the program is `file` and
// `image` is the content that was checked: what runs is exactly `image`, even
// if something else could write to `file`'s folder. Linux runs a sealed
// in-memory copy (no file is written; the program works in `file`'s folder);
// Windows writes `file` and holds it open, unwritable and undeletable, until
// the process has started, and refuses when it no longer reads as `image`.
Status start_verified_detached(std::span<const std::uint8_t> image, const std::filesystem::path& file,
                               const ToolCommand& command);

}  // namespace duvovu
