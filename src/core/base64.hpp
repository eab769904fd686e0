#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding).
#include <cstdint>
#include <span>
#include <string>

namespace duvovu {

// Written straight into a text of its final size, so encoding a secret never
// reallocates and leaves no copy of it behind.
std::string encode_base64(std::span<const std::uint8_t> bytes);

}  // namespace duvovu
