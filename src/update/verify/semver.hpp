#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]) and their
// precedence, so a release manifest can be compared with the running version.
#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duvovu {

struct SemanticVersion {
  // Numeric parts are kept as digit strings without leading zeros, so any
  // length compares correctly.
  std::string major, minor, patch;
  std::vector<std::string> prerelease;
  std::string build;  // ignored for precedence

  // Parses the strict form: no leading "v", no surrounding spaces.
  static std::optional<SemanticVersion> parse(std::string_view text);
};

// Precedence only: versions differing in build metadata compare equal.
std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace duvovu
