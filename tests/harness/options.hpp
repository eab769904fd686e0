#pragma once
// The page harness's command line:
//   duvovu-page-harness --install-dir DIR [--port N] [--dialogs ok|cancel|stopped] [--pick DIR]
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "gateway/services.hpp"

namespace duvovu::harness {

inline constexpr std::string_view kUsage =
    "usage: duvovu-page-harness --install-dir DIR [--port N] [--dialogs ok|cancel|stopped] [--pick DIR]\n";

struct Options {
  std::filesystem::path install_dir;  // holds bridge-node and sidecar/agent.cjs
  std::uint16_t port = 0;             // 0: the system picks a free one
  gateway::DialogAnswer dialogs = gateway::DialogAnswer::ok;
  std::optional<std::filesystem::path> pick;  // nothing: the picker is cancelled
  bool help = false;
};

// The arguments after the program name; a failure is a one-line reason.
Result<Options> parse_options(std::span<const std::string_view> arguments);

}  // namespace duvovu::harness
