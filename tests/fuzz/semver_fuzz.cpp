// Version comparison: parsing accepts exactly what the grammar of semantic
// versions accepts, and precedence is a consistent order (antisymmetric,
// reflexive, and a version's build metadata never changes it).
#include <regex>

#include "fuzz_input.hpp"
#include "update/verify/semver.hpp"

namespace {

// The grammar as the semantic versioning document states it.
bool is_semantic_version(std::string_view text) {
  static const std::regex grammar(
      R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"
      R"((?:-((?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\.(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?)"
      R"((?:\+([0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?$)");
  return std::regex_match(text.begin(), text.end(), grammar);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace duvovu;
  // std::regex recurses per character: keep texts short.
  if (size > 512) return 0;
  const auto text = fuzz::as_text(data, size);
  // Two versions, split at the first line feed.
  const auto split = text.find('\n');
  const auto a = SemanticVersion::parse(text.substr(0, split));
  const auto b = split == std::string_view::npos ? std::nullopt : SemanticVersion::parse(text.substr(split + 1));
  if (a.has_value() != is_semantic_version(text.substr(0, split))) fuzz::broken("parse disagrees with the grammar");
  if (a && (*a <=> *a) != 0) fuzz::broken("a version differs from itself");
  if (a && b) {
    const auto forward = *a <=> *b;
    const auto backward = *b <=> *a;
    if ((forward < 0) != (backward > 0) || (forward == 0) != (backward == 0)) fuzz::broken("order is not antisymmetric");
    SemanticVersion stripped = *a;
    stripped.build.clear();
    if ((stripped <=> *a) != 0) fuzz::broken("build metadata changed precedence");
  }
  return 0;
}
