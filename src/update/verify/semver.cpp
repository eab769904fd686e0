/*
 * Parses strict semantic versions and orders them by precedence. Parsing cuts the text from the
 * back, build metadata first, then the pre-release, until only the three numbers remain. The
 * comparison relies on what parsing has enforced, above all that numbers carry no leading zeros.
 */
#include "update/verify/semver.hpp"

#include <algorithm>

namespace duvovu {
namespace {

bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// "0" is a number, "01" is not.
bool is_number(std::string_view text) { return is_digits(text) && (text.size() == 1 || text[0] != '0'); }

// Returns at least one part. Empty text or a doubled separator gives an empty part, which the
// callers' checks refuse.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Without leading zeros the longer number is the larger, so "10" beats "9"; at equal length, text
// order is numeric order. Nothing is converted, so nothing can overflow.
std::strong_ordering compare_numbers(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  SemanticVersion version;
  // The build part must go first, since it may hold a "-" itself: "1.0.0+a-b" has no pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    version.build = std::string(text.substr(plus + 1));
    for (auto piece : split(version.build, '.'))
      if (!is_identifier(piece)) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto piece : split(text.substr(dash + 1), '.')) {
      // Leading zeros are refused only in all-digit identifiers: "01" fails, "01a" passes.
      if (!is_identifier(piece) || (is_digits(piece) && !is_number(piece))) return std::nullopt;
      version.prerelease.emplace_back(piece);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3 || !std::all_of(core.begin(), core.end(), is_number)) return std::nullopt;
  version.major = std::string(core[0]);
  version.minor = std::string(core[1]);
  version.patch = std::string(core[2]);
  return version;
}

std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
  for (auto part : {&SemanticVersion::major, &SemanticVersion::minor, &SemanticVersion::patch})
    if (auto order = compare_numbers(a.*part, b.*part); order != 0) return order;
  // A release ranks above any of its pre-releases.
  if (a.prerelease.empty() != b.prerelease.empty())
    return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  // The first differing identifier decides: "alpha.2" ranks below "alpha.10" because 2 and 10
  // compare as numbers.
  for (std::size_t i = 0; i < std::min(a.prerelease.size(), b.prerelease.size()); ++i) {
    const auto& x = a.prerelease[i];
    const auto& y = b.prerelease[i];
    bool x_numeric = is_digits(x), y_numeric = is_digits(y);
    // Numeric identifiers rank below alphanumeric ones.
    std::strong_ordering order = x_numeric && y_numeric ? compare_numbers(x, y)
                                 : x_numeric          ? std::strong_ordering::less
                                 : y_numeric          ? std::strong_ordering::greater
                                                      : x.compare(y) <=> 0;
    if (order != 0) return order;
  }
  // When all shared identifiers are equal, the longer list ranks higher: "alpha" comes before
  // "alpha.1".
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace duvovu
