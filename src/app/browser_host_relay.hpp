#pragma once
// Browser host mode: a browser started this program as the native host of
// one of the maker's extensions. Only the three built-in extension origins
// are admitted; the browser host script then talks to the browser directly
// over our standard input and output, and its exit code becomes ours.
#include <array>
#include <string_view>

namespace duvovu {

inline constexpr std::string_view kExtensionPrefix = "chrome-extension://";

// True when the first argument selects browser host mode: its first bytes
// are exactly the extension prefix.
bool selects_browser_host(std::string_view first_argument);

// Exactly one of the allowed origins, byte for byte.
bool is_allowed_origin(std::string_view origin);

// Runs the relay and returns the process exit status. Writes the fatal text
// to standard error when the program cannot find itself.
int run_browser_host_relay(std::string_view origin);

}  // namespace duvovu
