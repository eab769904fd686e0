#pragma once
// The page served from memory under the embedded-asset scheme, always with
// its content security policy. Paths outside the nine files get 404; there is
// no fallback to the index page.
#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace duvovu::shell {

inline constexpr std::string_view kPageScheme = "duvovu";
inline constexpr std::string_view kPageUrl = "duvovu://app/index.html";

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' asset: http://asset.localhost; "
    "font-src 'self'; connect-src ipc: http://ipc.localhost; base-uri 'none'; form-action 'none'; frame-src 'none'";

struct PageResponse {
  int status = 404;
  std::string reason = "Not Found";
  std::string mime = "text/plain";
  std::string body;
};

// The response for a request path such as "/index.html" (no query, no fragment).
PageResponse serve_page_file(std::string_view path);

// The headers every response under the page's origin carries, 404s included;
// the views point into `page` and the policy.
inline std::array<std::pair<std::string_view, std::string_view>, 4> page_headers(const PageResponse& page) {
  return {{{"Content-Type", page.mime},
           {"Content-Security-Policy", kContentSecurityPolicy},
           {"X-Content-Type-Options", "nosniff"},
           {"Cache-Control", "no-store"}}};
}

}  // namespace duvovu::shell
