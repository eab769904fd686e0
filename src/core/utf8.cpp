#include "core/utf8.hpp"

namespace duvovu::utf8 {

std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 0;
    if (const std::size_t length = sequence_length(bytes.substr(i), bad); length != 0) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out += kReplacement;
      i += bad;
    }
  }
  return out;
}

std::string from_utf16_lossy(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (is_high_surrogate(unit) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      append(out, combine_surrogates(unit, units[i + 1]));
      ++i;
    } else if (is_surrogate(unit)) {
      out += kReplacement;
    } else {
      append(out, unit);
    }
  }
  return out;
}

bool is_valid_utf16(std::u16string_view units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (is_high_surrogate(units[i]) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      ++i;
    } else if (is_surrogate(units[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace duvovu::utf8
