#include "update/release_location.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>

#include "update/update_texts.hpp"

namespace duvovu {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

Result<UrlHandle> parse_url(std::string_view text) {
  UrlHandle url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK)
    return fail("not an absolute URL");
  return url;
}

Result<std::string> part_of(const UrlHandle& url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url.get(), part, &text, 0) != CURLUE_OK) return fail("URL part missing");
  std::string copy(text);
  curl_free(text);
  return copy;
}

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
  auto url = parse_url(base);
  if (!url) return fail(url.error());
  // A handle that holds a URL resolves a relative one against it.
  if (curl_url_set(url->get(), CURLUPART_URL, std::string(reference).c_str(), 0) != CURLUE_OK)
    return fail("cannot resolve reference");
  return part_of(*url, CURLUPART_URL);
}

Result<std::string> manifest_address(std::string_view location) {
  auto address = resolve_reference(location, "latest.json");
  if (!address) return fail(text::kInvalidReleaseHosting);
  auto url = parse_url(*address);
  auto scheme = url ? part_of(*url, CURLUPART_SCHEME) : fail(url.error());
  if (!scheme || *scheme != "https") return fail(text::kInvalidReleaseHosting);
  return address;
}

Result<std::string> artifact_file_name(std::string_view download_url, std::string_view location) {
  auto url = parse_url(download_url);
  auto path = url ? part_of(*url, CURLUPART_PATH) : fail(url.error());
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
