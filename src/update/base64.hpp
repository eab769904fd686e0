#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding), strict on decoding.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace duvovu {

std::string encode_base64(std::span<const std::uint8_t> bytes);
// Nothing when the text is not exactly padded standard base64.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace duvovu
