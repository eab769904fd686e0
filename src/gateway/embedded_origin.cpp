// Which page URLs belong to the embedded-asset origin. The URL is parsed with
// libcurl's URL API, so look-alike hosts and odd spellings are judged by the
// host a browser would actually contact. What the two parsers read
// differently (NUL, backslashes, control characters, user information) is
// refused before parsing: our own page's URL never holds them.
#include "gateway/embedded_origin.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "core/ascii.hpp"
#include "core/url.hpp"

namespace duvovu::gateway {
namespace {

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

// Browsers drop tabs and line feeds anywhere and read a backslash as a slash;
// libcurl stops at a NUL. Such a URL could name one host to us and another to
// the browser.
bool has_ambiguous_characters(std::string_view url) {
  return std::ranges::any_of(url, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F || c == '\\';
  });
}

// User information ("user@") in the authority: which host follows it is
// where parsers disagree most. Browsers take "http:a@b" and "http:///a@b"
// for "http://a@b", so the authority starts after any run of slashes.
bool has_user_information(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  auto rest = url.substr(colon + 1);
  rest.remove_prefix(std::min(rest.find_first_not_of('/'), rest.size()));
  return rest.substr(0, rest.find_first_of("/?#")).find('@') != std::string_view::npos;
}

}  // namespace

bool is_embedded_asset_url(std::string_view url) {
  using Part = Url::Part;
  if (has_ambiguous_characters(url) || has_user_information(url)) return false;
  const auto parsed = Url::parse(url, Url::Schemes::any);
  if (!parsed) {
    // libcurl insists on an authority ("scheme://"); an asset URL written
    // without one still belongs to the asset scheme.
    const auto scheme = rfc3986_scheme(url);
    return scheme && ascii::equals_ignoring_case(*scheme, kAssetScheme);
  }
  const auto scheme = parsed->get(Part::scheme);
  if (!scheme) return false;
  if (ascii::equals_ignoring_case(*scheme, kAssetScheme)) return true;
  if (!ascii::equals_ignoring_case(*scheme, "http")) return false;
  // Host names compare without regard to ASCII case, as browsers do.
  const auto host = parsed->get(Part::host);
  return host && ascii::equals_ignoring_case(*host, kAssetHost);
}

}  // namespace duvovu::gateway
