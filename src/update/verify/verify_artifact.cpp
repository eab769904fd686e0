/*
 * Proves a downloaded installer in two steps over digests computed once up front: its signature
 * for the claimed version, then the SHA-512 from the policy.
 */
#include "update/verify/verify_artifact.hpp"

#include "update/update_texts.hpp"
#include "update/verify/artifact_digest.hpp"

namespace duvovu {

std::expected<void, ArtifactRefusal> verify_artifact(std::span<const std::uint8_t> installer,
                                                     const MinisignPublicKey& key, const ArtifactClaims& claims) {
  const ArtifactDigests digests = digest_artifact(installer);
  // An installer failing both checks is reported as a signature failure, with the precise reason
  // beside the general text.
  if (auto signature = verify_release_signature(key, claims.signature, digests.blake2b, claims.version); !signature)
    return std::unexpected(ArtifactRefusal{text::kDownloadFailed, signature.error()});
  // The policy's digest is compared as the text it is written in.
  if (sha512_text(digests) != claims.sha512)
    return std::unexpected(ArtifactRefusal{text::kContentMismatch, "the release policy lists another SHA-512"});
  return {};
}

}  // namespace duvovu
