#pragma once
// SHA-512 from the operating system's own library (CNG on Windows, OpenSSL's
// libcrypto on Linux, already there for libcurl), which uses the processor's
// vector units.
#include <array>
#include <cstdint>
#include <span>

namespace duvovu {

// False when the system library could not hash; the caller falls back.
bool system_sha512(std::span<const std::uint8_t> bytes, std::array<std::uint8_t, 64>& out);

}  // namespace duvovu
