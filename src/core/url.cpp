#include "core/url.hpp"

#include <curl/curl.h>

namespace duvovu {

struct Url::Handle {
  CURLU* url = nullptr;
};

void Url::Release::operator()(Handle* handle) const {
  curl_url_cleanup(handle->url);  // takes nullptr
  delete handle;
}

std::optional<Url> Url::parse(std::string_view text, Schemes schemes) {
  // libcurl takes a C string: a NUL byte would end the URL it judges early.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  Url parsed(std::unique_ptr<Handle, Release>(new Handle{}), schemes == Schemes::any ? CURLU_NON_SUPPORT_SCHEME : 0);
  parsed.handle_->url = curl_url();
  if (parsed.handle_->url == nullptr ||
      curl_url_set(parsed.handle_->url, CURLUPART_URL, std::string(text).c_str(), parsed.flags_) != CURLUE_OK)
    return std::nullopt;
  return parsed;
}

std::optional<Url> Url::resolve(std::string_view reference) const {
  if (reference.find('\0') != std::string_view::npos) return std::nullopt;
  Url resolved(std::unique_ptr<Handle, Release>(new Handle{}), flags_);
  resolved.handle_->url = curl_url_dup(handle_->url);
  // A handle that holds a URL resolves a relative one against it.
  if (resolved.handle_->url == nullptr ||
      curl_url_set(resolved.handle_->url, CURLUPART_URL, std::string(reference).c_str(), flags_) != CURLUE_OK)
    return std::nullopt;
  return resolved;
}

std::optional<std::string> Url::get(Part part) const {
  struct Request {
    CURLUPart part;
    unsigned int flags;
  };
  // In the order of Part.
  constexpr Request kRequests[] = {{CURLUPART_URL, 0},
                                   {CURLUPART_SCHEME, 0},
                                   {CURLUPART_HOST, 0},
                                   {CURLUPART_PATH, 0},
                                   {CURLUPART_PATH, CURLU_URLDECODE},
                                   {CURLUPART_PORT, CURLU_DEFAULT_PORT}};
  const auto [which, flags] = kRequests[static_cast<std::size_t>(part)];
  char* raw = nullptr;
  if (curl_url_get(handle_->url, which, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
  std::string value(raw);
  curl_free(raw);
  return value;
}

}  // namespace duvovu
