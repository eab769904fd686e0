#include "update/release_location.hpp"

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
  std::string current(name);
  while (true) {
    if (current == "." || current == ".." || current.find_first_of("/\\") != std::string::npos) return true;
    std::string decoded = percent_decoded(current);
    if (decoded == current) return false;
    current = std::move(decoded);
  }
}

}  // namespace

Result<std::string> resolve_reference(std::string_view base, std::string_view reference) {
  const auto url = Url::parse(base);
  if (!url) return fail("not an absolute URL");
  const auto resolved = url->resolve(reference);
  auto text = resolved ? resolved->get(Url::Part::whole) : std::nullopt;
  if (!text) return fail("cannot resolve reference");
  return std::move(*text);
}

Result<std::string> manifest_address(std::string_view location) {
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
