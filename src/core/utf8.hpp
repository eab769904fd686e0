#pragma once
// UTF-8 encoding and validation by the table of well-formed byte sequences,
// so overlong forms, surrogates and values above U+10FFFF are all ill-formed;
// UTF-16 surrogate pairs; and lossy conversion of text that may not be valid.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace duvovu::utf8 {

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

constexpr bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr bool is_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
constexpr char32_t combine_surrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Appends `code` (a scalar value) as UTF-8.
inline void append(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Length of the well-formed sequence that starts `text` (1 for ASCII), or 0
// with `bad` set to the length of its maximal ill-formed subpart (at least 1),
// which decoders replace by one U+FFFD. `text` must not be empty.
inline std::size_t sequence_length(std::string_view text, std::size_t& bad) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(0);
  bad = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;  // overlong
    if (lead == 0xED) high = 0x9F;  // surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;  // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= text.size()) return 0;
    const std::uint8_t b = byte(k);
    const bool fits = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
    if (!fits) return 0;
    bad = k + 1;
  }
  return length;
}

inline std::size_t sequence_length(std::string_view text) {
  std::size_t bad = 0;
  return sequence_length(text, bad);
}

// Each maximal ill-formed subpart becomes one U+FFFD, as browsers and most
// runtimes decode, so a stray byte costs one replacement character.
std::string lossy(std::string_view bytes);

// Each unpaired surrogate becomes U+FFFD; everything else is encoded as UTF-8.
std::string from_utf16_lossy(std::u16string_view units);

// True when every surrogate is part of a pair.
bool is_valid_utf16(std::u16string_view units);

}  // namespace duvovu::utf8
