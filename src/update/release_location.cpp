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

bool contains_ignoring_case(std::string_view text, std::string_view needle) {
  return std::search(text.begin(), text.end(), needle.begin(), needle.end(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         }) != text.end();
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
  // An encoded separator reads as one segment here but as a subfolder to many
  // servers: not beside the manifest.
  for (std::string_view separator : {"%2f", "%5c", "\\"})
    if (contains_ignoring_case(name, separator)) return fail(text::kArtifactOutsideLocation);
  auto expected = resolve_reference(location, name);
  if (!expected) return fail(text::kInvalidArtifact);
  if (*expected != download_url) return fail(text::kArtifactOutsideLocation);
  return name;
}

}  // namespace duvovu
