#include "core/base64.hpp"

#include <algorithm>

namespace duvovu {

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text((bytes.size() + 2) / 3 * 4, '=');
  std::size_t out = 0;
  for (std::size_t in = 0; in < bytes.size(); in += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - in);
    std::uint32_t group = static_cast<std::uint32_t>(bytes[in]) << 16;
    if (count > 1) group |= static_cast<std::uint32_t>(bytes[in + 1]) << 8;
    if (count > 2) group |= bytes[in + 2];
    for (std::size_t i = 0; i <= count; ++i) text[out + i] = kAlphabet[(group >> (18 - 6 * i)) & 0x3F];
    out += 4;
  }
  return text;
}

}  // namespace duvovu
