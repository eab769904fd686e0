#pragma once
// The two proofs a downloaded installer owes before anything runs it, in this
// order: its minisign signature, by the release key over its BLAKE2b-512 and
// made for the offered version; then its SHA-512, equal byte for byte to the
// one the release policy lists for it. The update check and the release check
// both prove an installer here.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "update/verify/minisign.hpp"

namespace duvovu {

// What the release says of one installer.
struct ArtifactClaims {
  const MinisignSignature& signature;  // the manifest's
  std::string_view version;            // the offered version, which the signature must name
  std::string_view sha512;             // the policy's, standard base64 with padding
};

// Why an installer was refused: the text the person is shown (update_texts.hpp)
// and what failed, for the release check's report.
struct ArtifactRefusal {
  std::string_view shown;
  std::string detail;
};

// Hashes the whole installer (on two threads once it is large): call it off
// the async runtime's threads.
std::expected<void, ArtifactRefusal> verify_artifact(std::span<const std::uint8_t> installer,
                                                     const MinisignPublicKey& key, const ArtifactClaims& claims);

}  // namespace duvovu
