#pragma once
// The two digests an artifact needs: SHA-512 for the release policy and the
// BLAKE2b-512 prehash its minisign signature covers. Large inputs hash on two
// threads at once, so verifying costs about as much as the SHA-512 alone.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "update/verify/minisign.hpp"

namespace duvovu {

using Sha512 = std::array<std::uint8_t, 64>;

struct ArtifactDigests {
  Sha512 sha512{};
  Blake2b512 blake2b{};
};

ArtifactDigests digest_artifact(std::span<const std::uint8_t> bytes);

// Each digest alone, on the calling thread.
Sha512 sha512_of(std::span<const std::uint8_t> bytes);
Blake2b512 blake2b_of(std::span<const std::uint8_t> bytes);

// 88 characters of standard base64 with "=" padding, as the policy writes it.
std::string sha512_text(const ArtifactDigests& digests);

// SHA-512 from the operating system's own library (CNG on Windows, OpenSSL's
// libcrypto on Linux, already there for libcurl), which uses the processor's
// vector units (linux/system_sha512_linux.cpp, windows/system_sha512_windows.cpp).
// False when it could not hash; sha512_of then falls back to libsodium's.
bool system_sha512(std::span<const std::uint8_t> bytes, Sha512& out);

}  // namespace duvovu
