/*
 * Hashes in one call through OpenSSL's EVP interface and succeeds only when a full 64-byte digest
 * was written.
 */
#include "update/verify/artifact_digest.hpp"

#include <openssl/evp.h>

namespace duvovu {

bool system_sha512(std::span<const std::uint8_t> bytes, Sha512& out) {
  unsigned int length = 0;
  return ::EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, ::EVP_sha512(), nullptr) == 1 &&
         length == out.size();
}

}  // namespace duvovu
