#include "update/artifact_digest.hpp"

#include <sodium.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "update/base64.hpp"

#ifdef _WIN32
#include <windows.h>

#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

namespace duvovu {
namespace {

// Below this, starting a thread costs more than it saves.
constexpr std::size_t kParallelFrom = 1 << 20;

#ifdef _WIN32
bool system_sha512(std::span<const std::uint8_t> bytes, Sha512& out) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA512_ALGORITHM, nullptr, 0))) return false;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
  constexpr std::size_t kChunk = std::size_t{1} << 30;  // the call takes a 32-bit length
  for (std::size_t at = 0; ok && at < bytes.size(); at += kChunk) {
    auto length = static_cast<ULONG>(std::min(kChunk, bytes.size() - at));
    ok = BCRYPT_SUCCESS(::BCryptHashData(hash, const_cast<PUCHAR>(bytes.data() + at), length, 0));
  }
  ok = ok && BCRYPT_SUCCESS(::BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0));
  if (hash != nullptr) ::BCryptDestroyHash(hash);
  ::BCryptCloseAlgorithmProvider(algorithm, 0);
  return ok;
}
#else
bool system_sha512(std::span<const std::uint8_t> bytes, Sha512& out) {
  unsigned int length = 0;
  return ::EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, ::EVP_sha512(), nullptr) == 1 &&
         length == out.size();
}
#endif

}  // namespace

Sha512 sha512_of(std::span<const std::uint8_t> bytes) {
  // The system's SHA-512 (Windows CNG, OpenSSL's libcrypto) uses the
  // processor's vector units; libsodium's portable one runs at about half the
  // speed of sha512sum and stays as the fallback.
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
