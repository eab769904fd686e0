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
  // The trusted publisher: the subject O and CN of the certificate that signs
  // the Windows installer (Authenticode), compared as text. Both are needed
  // for an update to install.
  std::string publisher_organization;
  std::string publisher_common_name;
  // Optional pin, an extra condition when set: SHA-256 of that certificate's
  // DER bytes, 64 hexadecimal digits in either case.
  std::string publisher_fingerprint;
  std::uint64_t max_artifact_bytes = 512ull * 1024 * 1024;
};

// The values this build was configured with.
ReleaseSettings built_release_settings();

}  // namespace duvovu
