// Which page URLs belong to the embedded-asset origin. The URL is parsed with
// libcurl's URL API, so user information, look-alike hosts and odd spellings
// are judged by the host a browser would actually contact.
#include <algorithm>
#include <cctype>
#include <string>

#include "gateway/bridge_call.hpp"
#include "gateway/parsed_url.hpp"

namespace duvovu {
namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The scheme as RFC 3986 defines it: a letter, then letters, digits, "+", "-"
// or ".", up to the first ":". Nothing when the text has no scheme.
std::optional<std::string_view> rfc3986_scheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const auto scheme = url.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return std::nullopt;
  const bool valid = std::ranges::all_of(scheme, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
  return valid ? std::optional(scheme) : std::nullopt;
}

}  // namespace

bool is_embedded_asset_url(std::string_view url) {
  using Part = gateway::ParsedUrl::Part;
  const auto parsed = gateway::ParsedUrl::parse(url);
  if (!parsed) {
    // libcurl insists on an authority ("scheme://"); an asset URL written
    // without one still belongs to the asset scheme.
    const auto scheme = rfc3986_scheme(url);
    return scheme && equals_ignoring_ascii_case(*scheme, kAssetScheme);
  }
  const auto scheme = parsed->get(Part::scheme);
  if (!scheme) return false;
  if (equals_ignoring_ascii_case(*scheme, kAssetScheme)) return true;
  if (!equals_ignoring_ascii_case(*scheme, "http")) return false;
  // Host names compare without regard to ASCII case, as browsers do.
  const auto host = parsed->get(Part::host);
  return host && equals_ignoring_ascii_case(*host, kAssetHost);
}

}  // namespace duvovu
