#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding): decoding, strict. The
// encoder is the core's.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base64.hpp"

namespace duvovu {

// Nothing when the text is not exactly padded standard base64 (ASCII only).
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace duvovu
