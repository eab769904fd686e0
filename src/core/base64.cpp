#include "core/base64.hpp"

#include <sodium.h>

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

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // libsodium reads bytes above 0x7F as alphabet letters: a text could then
  // vary without its decoded bytes changing.
  for (char c : text)
    if (static_cast<unsigned char>(c) > 0x7F) return std::nullopt;
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  bytes.resize(length);
  return bytes;
}

}  // namespace duvovu
