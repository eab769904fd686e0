#pragma once
// Encoding one request object as a compact JSON line into a SecureLine,
// without leaving a copy of its text anywhere else: not in buffers on the
// way, and not, for "initialize", in the value's key member.
#include <cstdint>
#include <optional>
#include <string_view>

#include "agent/secure_line.hpp"
#include "core/json.hpp"

namespace duvovu {

// Writes {"id":number,"method":method,"value":value} into `line` (no line
// feed), as the JSON library's compact dump would, save for the doubles the
// library writes with more digits than they need (1e23 as
// 9.999999999999999e+22): the line always has the shortest text that reads
// back as the same double ("1e+23"), so a reader gets the same value. Takes
// the value over; the key text of an "initialize" value is wiped once it is
// encoded. On failure
// returns the text to report: "Invalid request" for text that is not UTF-8 or
// nesting deeper than the JSON reader accepts, the transfer limit's text for
// a line that would not fit.
std::optional<const char*> encode_request_line(SecureLine& line, std::uint64_t number, std::string_view method,
                                               Json& value);

}  // namespace duvovu
