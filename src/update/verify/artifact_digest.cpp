#include "update/verify/artifact_digest.hpp"

#include <sodium.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "core/base64.hpp"

namespace duvovu {
namespace {

// Below this, starting a thread costs more than it saves.
constexpr std::size_t kParallelFrom = 1 << 20;

}  // namespace

Sha512 sha512_of(std::span<const std::uint8_t> bytes) {
  // libsodium's portable SHA-512 runs at about half the speed of sha512sum:
  // the system's comes first, libsodium's stays as the fallback.
  Sha512 digest;
  if (!system_sha512(bytes, digest)) crypto_hash_sha512(digest.data(), bytes.data(), bytes.size());
  return digest;
}

Blake2b512 blake2b_of(std::span<const std::uint8_t> bytes) {
  // libsodium picks its fastest BLAKE2b code only once initialised.
  [[maybe_unused]] static const int initialised = sodium_init();
  Blake2b512 digest;
  crypto_generichash(digest.data(), digest.size(), bytes.data(), bytes.size(), nullptr, 0);
  return digest;
}

ArtifactDigests digest_artifact(std::span<const std::uint8_t> bytes) {
  ArtifactDigests digests;
  {
    std::jthread second;
    if (bytes.size() >= kParallelFrom) {
      try {
        second = std::jthread([&] { digests.blake2b = blake2b_of(bytes); });
      } catch (const std::system_error&) {
        // No thread to be had: hash one after the other.
      }
    }
    if (!second.joinable()) digests.blake2b = blake2b_of(bytes);
    digests.sha512 = sha512_of(bytes);
  }  // joins the second thread
  return digests;
}

std::string sha512_text(const ArtifactDigests& digests) { return encode_base64(digests.sha512); }

}  // namespace duvovu
