/*
 * Computes a SHA-512 with Windows CNG: a provider and a hash object are opened, fed and released
 * here, the digest lands in the caller's array, and any failed step yields false.
 */
#include "update/verify/artifact_digest.hpp"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

namespace duvovu {

bool system_sha512(std::span<const std::uint8_t> bytes, Sha512& out) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA512_ALGORITHM, nullptr, 0))) return false;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
  constexpr std::size_t kChunk = std::size_t{1} << 30;  // the call takes a 32-bit length
  // A span of 2.5 GiB goes in as 1, 1 and 0.5 GiB; an empty one skips the loop and still gets its
  // digest.
  for (std::size_t at = 0; ok && at < bytes.size(); at += kChunk) {
    auto length = static_cast<ULONG>(std::min(kChunk, bytes.size() - at));
    ok = BCRYPT_SUCCESS(::BCryptHashData(hash, const_cast<PUCHAR>(bytes.data() + at), length, 0));
  }
  ok = ok && BCRYPT_SUCCESS(::BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0));
  if (hash != nullptr) ::BCryptDestroyHash(hash);
  ::BCryptCloseAlgorithmProvider(algorithm, 0);
  return ok;
}

}  // namespace duvovu
