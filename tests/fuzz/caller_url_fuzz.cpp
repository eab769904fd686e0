// The caller's URL check: whatever it accepts must be, read the way a browser
// reads URLs, either the asset scheme or plain http to exactly the asset host
// (with at most a port). The browser's reading is spelled out here on its own,
// for the few shapes an accepted URL may take: a browser percent-decodes a
// host before anything else, so "duvovu%2elocalhost" is the asset host too.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
#include "gateway/embedded_origin.hpp"

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Each "%" with two hex digits after it stands for that byte; any other "%" for itself.
std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool browser_reaches_asset_origin(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string scheme = lower(url.substr(0, colon));
  if (scheme == duvovu::gateway::kAssetScheme) return true;
  if (scheme != "http") return false;
  // http is a special scheme: any run of slashes before the authority.
  auto rest = url.substr(colon + 1);
  rest.remove_prefix(std::min(rest.find_first_not_of('/'), rest.size()));
  const auto authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  const auto port_colon = authority.find(':');
  const auto host = authority.substr(0, port_colon);
  if (lower(percent_decoded(host)) != duvovu::gateway::kAssetHost) return false;
  if (port_colon == std::string_view::npos) return true;
  const auto port = authority.substr(port_colon + 1);
  return std::ranges::all_of(port, [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto url = duvovu::fuzz::as_text(data, size);
  if (!duvovu::gateway::is_embedded_asset_url(url)) return 0;
  if (std::ranges::any_of(url, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '\\'; }))
    duvovu::fuzz::broken("accepted a URL with NUL, a control character, a space or a backslash");
  if (!browser_reaches_asset_origin(url)) duvovu::fuzz::broken("accepted a URL a browser sends elsewhere");
  return 0;
}
