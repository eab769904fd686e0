#pragma once
// ASCII-only case folding, independent of the C locale: URL schemes and host
// names compare this way.
#include <algorithm>
#include <string_view>

namespace duvovu::ascii {

constexpr char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return to_lower(x) == to_lower(y); });
}

}  // namespace duvovu::ascii
