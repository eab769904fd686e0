#include "gateway/parsed_url.hpp"

#include <curl/curl.h>

namespace duvovu::gateway {

struct ParsedUrl::Handle {
  CURLU* url = curl_url();
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { curl_url_cleanup(url); }
};

std::optional<ParsedUrl> ParsedUrl::parse(std::string_view url) {
  // libcurl takes a C string: a NUL byte would end the URL it judges early.
  if (url.find('\0') != std::string_view::npos) return std::nullopt;
  auto handle = std::make_shared<Handle>();
  const std::string text(url);
  // Our own schemes are not among libcurl's, hence NON_SUPPORT_SCHEME.
  if (handle->url == nullptr ||
      curl_url_set(handle->url, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  return ParsedUrl(std::move(handle));
}

std::optional<std::string> ParsedUrl::get(Part part) const {
  CURLUPart which = CURLUPART_SCHEME;
  unsigned int flags = 0;
  switch (part) {
    case Part::scheme:
      break;
    case Part::host:
      which = CURLUPART_HOST;
      break;
    case Part::decoded_path:
      which = CURLUPART_PATH;
      flags = CURLU_URLDECODE;
      break;
  }
  char* raw = nullptr;
  if (curl_url_get(handle_->url, which, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
  std::string value(raw);
  curl_free(raw);
  return value;
}

}  // namespace duvovu::gateway
