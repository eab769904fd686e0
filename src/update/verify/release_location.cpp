/*
 * Decides which addresses count as the release location and what lies directly in it.
 * check_release_location tests the raw text first, character by character and then host, port and
 * folders, and hands it to the URL parser only at the end. manifest_address builds on that check,
 * while artifact_file_name takes the installer's name from its address, resolves it against the
 * location again and demands the identical text. Both folder segments and file names go through
 * leaves_the_folder, so one rule about hidden separators serves both.
 */
#include "update/verify/release_location.hpp"

#include "core/ascii.hpp"
#include "core/url.hpp"
#include "update/update_texts.hpp"

namespace duvovu {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes a single layer: "%252F" becomes "%2F", not "/". A "%" without two hex digits after it is
// kept as it stands.
std::string percent_decoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      decoded += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// Whether some server could read the last segment as something other than
// one file in the release folder: a dot segment ("." or "..") or a separator,
// written plainly or percent-encoded, once or several times ("%2e%2e",
// ".%2e", "%252F"), since servers and proxies on the way may each decode.
bool leaves_the_folder(std::string_view name) {
  // Tests before each decoding and stops when a pass changes nothing. "%252F" turns into "%2F",
  // then "/", and is refused. The loop must end, because each decoded escape shortens the text by
  // two characters. Dots count only when they are the whole segment, so "a..b" passes, while a
  // separator is refused at any position.
  std::string current(name);
  while (true) {
    if (current == "." || current == ".." || current.find_first_of("/\\") != std::string::npos) return true;
    std::string decoded = percent_decoded(current);
    if (decoded == current) return false;
    current = std::move(decoded);
  }
}

constexpr const char* kPortRule = "the release location's port must be a number from 1 to 65535";

bool is_hex(char c) { return hex_value(c) >= 0; }

// Brackets and "%" are let through for the address as a whole; check_authority and the folder loop
// then narrow down where they may stand.
bool is_location_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-._~:/%[]").find(c) != std::string_view::npos;
}

bool is_host_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// "host", "host:port", "[v6]" or "[v6]:port", with the port a whole number
// from 1 to 65535 and nothing percent-encoded.
Status check_authority(std::string_view authority) {
  if (authority.empty()) return fail("the release location must name a host");
  std::string_view host = authority, port;
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    // A position below 3 leaves fewer than two characters between the brackets; "[::]", with its
    // closing bracket at 3, is the shortest that passes.
    if (close == std::string_view::npos || close < 3) return fail("the release location's host is not valid");
    host = authority.substr(1, close - 1);
    const auto rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return fail("the release location's host is not valid");
    if (!rest.empty()) port = rest.substr(1);
    for (char c : host)
      if (!is_hex(c) && c != ':' && c != '.') return fail("the release location's host is not valid");
    // Tells "[::1]:", a colon with no port behind it, from "[::1]", which simply has no port.
    if (!rest.empty() && port.empty()) return fail(kPortRule);
  } else {
    const auto colon = authority.find(':');
    // The first colon splits, so in "host:80:90" the port is "80:90" and fails at the digit check
    // below.
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      if (port.empty()) return fail(kPortRule);
    }
    if (host.empty()) return fail("the release location must name a host");
    for (char c : host)
      if (!is_host_character(c)) return fail("the release location's host is not valid");
  }
  if (!port.empty()) {
    // At most five digits keep `value` at 99999 or less, so the sum cannot overflow. Refusing a
    // leading zero rules out port 0 as well as spellings such as "0443".
    if (port.size() > 5 || port.front() == '0') return fail(kPortRule);
    unsigned value = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return fail(kPortRule);
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return fail(kPortRule);
  }
  return {};
}

}  // namespace

Status check_release_location(std::string_view location) {
  constexpr std::string_view kScheme = "https://";
  if (!ascii::equals_ignoring_case(location.substr(0, kScheme.size()), kScheme))
    return fail("the release location must be an https address");
  if (location.find_first_of("?#") != std::string_view::npos)
    return fail("the release location must have no query or fragment");
  // Refuses "@" anywhere, in the path too, not only before the host.
  if (location.find('@') != std::string_view::npos)
    return fail("the release location must have no user name or password");
  for (std::size_t i = 0; i < location.size(); ++i) {
    if (!is_location_character(location[i]))
      return fail("the release location may hold only letters, digits and - . _ ~ : / % (and an IPv6 host's "
                  "brackets); percent-encode anything else");
    // Both hex digits must lie inside the text, so a "%" among the last two characters is refused.
    if (location[i] == '%' && (i + 2 >= location.size() || !is_hex(location[i + 1]) || !is_hex(location[i + 2])))
      return fail("the release location has a % that does not start a percent-encoded byte");
  }

  const auto rest = location.substr(kScheme.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos || location.back() != '/')
    return fail("the release location must be the folder's address, ending in /");
  if (auto authority = check_authority(rest.substr(0, slash)); !authority) return authority;

  // Each folder of the path, as every server and proxy on the way may decode it.
  auto path = rest.substr(slash + 1);
  // For "a/b/" this checks "a" and "b", then stops on the empty rest. Empty segments, as in
  // "a//b/", are allowed.
  while (!path.empty()) {
    const auto end = path.find('/');
    const auto segment = path.substr(0, end);
    if (segment.find_first_of("[]") != std::string_view::npos)
      return fail("the release location may hold brackets only around an IPv6 host");
    if (!segment.empty() && leaves_the_folder(segment))
      return fail("the release location must have no dot segments (. or ..) or separators in its folders, "
                  "plain or percent-encoded");
    if (end == std::string_view::npos) break;
    path = path.substr(end + 1);
  }

  // The checks above only look at characters and would accept a bracketed host that is no real
  // IPv6 address, so the text must also parse.
  const auto url = Url::parse(location);
  if (!url || !url->get(Url::Part::host)) return fail("the release location is not a valid address");
  return {};
}

Result<std::string> resolve_reference(std::string_view base, std::string_view reference) {
  const auto url = Url::parse(base);
  if (!url) return fail("not an absolute URL");
  const auto resolved = url->resolve(reference);
  auto text = resolved ? resolved->get(Url::Part::whole) : std::nullopt;
  if (!text) return fail("cannot resolve reference");
  return std::move(*text);
}

Result<std::string> manifest_address(std::string_view location) {
  // The detailed reason is dropped here: the caller gets the one general text for each failure.
  if (!check_release_location(location)) return fail(text::kInvalidReleaseHosting);
  auto address = resolve_reference(location, "latest.json");
  if (!address) return fail(text::kInvalidReleaseHosting);
  const auto url = Url::parse(*address);
  if (!url || url->get(Url::Part::scheme) != "https") return fail(text::kInvalidReleaseHosting);
  return address;
}

Result<std::string> artifact_file_name(std::string_view download_url, std::string_view location) {
  const auto url = Url::parse(download_url);
  const auto path = url ? url->get(Url::Part::path) : std::nullopt;
  if (!path || !path->starts_with('/')) return fail(text::kInvalidArtifact);
  // The path starts with "/", so rfind finds one: "/app/setup.exe" gives "setup.exe". A query or
  // fragment is not part of the path and is caught by the comparison below.
  std::string name = path->substr(path->rfind('/') + 1);
  if (name.empty()) return fail(text::kInvalidArtifact);
  // An encoded separator or dot segment reads as one plain name here but as
  // another folder to many servers: not beside the manifest.
  if (leaves_the_folder(name)) return fail(text::kArtifactOutsideLocation);
  auto expected = resolve_reference(location, name);
  if (!expected) return fail(text::kInvalidArtifact);
  if (*expected != download_url) return fail(text::kArtifactOutsideLocation);
  return name;
}

}  // namespace duvovu
