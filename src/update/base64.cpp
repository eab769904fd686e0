#include "update/base64.hpp"

#include <sodium.h>

namespace duvovu {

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
