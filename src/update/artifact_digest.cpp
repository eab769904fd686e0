#include "update/artifact_digest.hpp"

#include <sodium.h>

#include <system_error>
#include <thread>

#include "update/base64.hpp"

namespace duvovu {
namespace {

// Below this, starting a thread costs more than it saves.
constexpr std::size_t kParallelFrom = 1 << 20;

void blake2b_of(std::span<const std::uint8_t> bytes, Blake2b512& out) {
  crypto_generichash(out.data(), out.size(), bytes.data(), bytes.size(), nullptr, 0);
}

}  // namespace

ArtifactDigests digest_artifact(std::span<const std::uint8_t> bytes) {
  // libsodium picks its fastest BLAKE2b code only once initialised.
  [[maybe_unused]] static const int initialised = sodium_init();
  ArtifactDigests digests;
  {
    std::jthread second;
    if (bytes.size() >= kParallelFrom) {
      try {
        second = std::jthread([&] { blake2b_of(bytes, digests.blake2b); });
      } catch (const std::system_error&) {
        // No thread to be had: hash one after the other.
      }
    }
    if (!second.joinable()) blake2b_of(bytes, digests.blake2b);
    crypto_hash_sha512(digests.sha512.data(), bytes.data(), bytes.size());
  }  // joins the second thread
  return digests;
}

std::string sha512_text(const ArtifactDigests& digests) { return encode_base64(digests.sha512); }

}  // namespace duvovu
