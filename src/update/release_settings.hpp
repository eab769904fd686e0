#pragma once
// The release settings fixed when the product is built. A build may leave the
// key and the location empty: it then never looks for updates.
#include <cstdint>
#include <string>

namespace duvovu {

struct ReleaseSettings {
  // Base64 of a whole minisign public key file (comment line and key line).
  std::string public_key;
  // Absolute https URL of the folder that holds latest.json and the installers.
  std::string location;
  // SHA-256 fingerprint of the signing certificate the installer must carry
  // (64 hexadecimal digits, either case).
  std::string trusted_publisher;
  std::uint64_t max_artifact_bytes = 512ull * 1024 * 1024;
};

// The values this build was configured with.
ReleaseSettings built_release_settings();

}  // namespace duvovu
