#pragma once
// The release manifest (latest.json): the offered version, its notes and
// date, and per platform the installer's address and minisign signature.
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace duvovu {

// This build's entry under `platforms` ("windows-x86_64", "linux-x86_64"),
// set by the build for the system it targets.
inline constexpr std::string_view kPlatformKey = DUVOVU_PLATFORM_KEY;

inline constexpr std::size_t kMaxManifestBytes = 1 << 20;

struct OfferedUpdate {
  std::string version;  // a semantic version, exactly as the manifest writes it
  std::string notes;
  std::string pub_date;
  std::string url;        // the installer's download address
  std::string signature;  // base64 of the whole .minisig file text
};

// Reads `version` (required), `notes` and `pub_date` (optional texts), and
// either the `platforms` entry for `platform` or a top-level `url` and
// `signature`. A text holding a NUL byte or starting with a byte-order mark
// is refused.
Result<OfferedUpdate> parse_manifest(std::string_view json_text, std::string_view platform);

}  // namespace duvovu
