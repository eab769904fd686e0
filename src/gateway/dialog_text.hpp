#pragma once
// The texts of the local confirmations. Names in them come from the remote
// service (through the agent's record) or from the page, so each one passes
// through one_line_text before it is placed: a name can neither add a line of
// its own, nor turn a line around, nor push the dialog's own lines off screen.
// The shells only display what is composed here.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace duvovu::gateway {

// Longest outside text shown, in code points, "…" included.
inline constexpr std::size_t kLongestShownText = 200;

// The text as one display-safe line: line breaks and other control characters
// (C0, C1, U+2028, U+2029) become a space, bidirectional embedding, override
// and isolate controls are dropped, runs of spaces shrink to one and the ends
// lose theirs, and a text longer than kLongestShownText is cut with "…". An
// ordinary name comes back unchanged; bytes that are not UTF-8 show as U+FFFD.
std::string one_line_text(std::string_view text);

struct ConfirmationText {
  std::string title;
  std::string message;
};

// The runtime access approval, from the agent's record of the request.
ConfirmationText runtime_access_text(const Json& record);

// The message of the confirmation before cadrel gets live Tally access, from
// the page's company name and identifier.
std::string cadrel_live_access_message(std::string_view company_name, std::string_view company_guid,
                                       bool writes_enabled);

}  // namespace duvovu::gateway
