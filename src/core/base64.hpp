#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding); decoding is strict.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace duvovu {

// Written straight into a text of its final size, so encoding a secret never
// reallocates and leaves no copy of it behind.
std::string encode_base64(std::span<const std::uint8_t> bytes);

// Nothing when the text is not exactly padded standard base64 (ASCII only).
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace duvovu
