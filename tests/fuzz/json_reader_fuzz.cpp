// Our JSON reader against nlohmann's parser: where both accept a text they
// must read the same value, and a text only one of them accepts must be one
// of the known differences: nesting beyond our depth limit, a NUL byte or a
// byte-order mark (nlohmann reads past them), and a number so small that it
// only reads as zero (nlohmann reads 0, ours refuses it, as it refuses one too
// large for a double).
#include <algorithm>
#include <regex>

#include "core/json_reader.hpp"
#include "fuzz_input.hpp"

namespace {

int depth_of(std::string_view text) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// A negative exponent of three digits or more: the number may lie below the
// smallest double.
bool may_underflow(std::string_view text) {
  static const std::regex exponent("[eE]-0*[1-9][0-9]{2,}");
  return std::regex_search(text.begin(), text.end(), exponent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace duvovu;
  const auto text = fuzz::as_text(data, size);
  const auto ours = read_json(text);
  // nlohmann stops at a NUL byte as if the text ended there and skips a
  // byte-order mark; ours refuses both.
  if (text.find('\0') != std::string_view::npos || text.starts_with("\xEF\xBB\xBF")) {
    if (ours) fuzz::broken("a text holding a NUL byte or a byte-order mark was accepted");
    return 0;
  }
  const Json theirs = Json::parse(text, nullptr, false);
  if (ours && theirs.is_discarded()) fuzz::broken("accepted what nlohmann refuses");
  if (!ours && !theirs.is_discarded() && depth_of(text) <= kMaxJsonDepth && !may_underflow(text))
    fuzz::broken("refused what nlohmann accepts");
  if (ours && *ours != theirs) fuzz::broken("read a different value");
  if (ours && ours->dump() != theirs.dump()) fuzz::broken("read a value that writes differently");
  return 0;
}
