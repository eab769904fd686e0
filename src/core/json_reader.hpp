#pragma once
// Reads one JSON text into a Json value.
//
// Made for agent pipe lines: strings are scanned in bulk straight into their
// destination, with no intermediate token buffers, so a multi-megabyte line is
// read quickly and no stray copy of its bytes is left behind in freed memory.
// Numbers keep the distinctions the rest of the host relies on (unsigned,
// signed, floating point). Nesting deeper than kMaxJsonDepth is refused, which
// also keeps every later recursive walk over the value safe.
#include <optional>
#include <string_view>

#include "core/json.hpp"

namespace duvovu {

inline constexpr int kMaxJsonDepth = 512;

// The value, or nothing when the text is not exactly one JSON value (surrounding
// whitespace allowed) with valid UTF-8 in its strings.
std::optional<Json> read_json(std::string_view text);

}  // namespace duvovu
