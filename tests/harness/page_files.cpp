#include "page_files.hpp"

#include "embedded_assets.hpp"

namespace duvovu::harness {

HttpResponse page_file(std::string_view target) {
  HttpResponse response;
  response.headers.emplace_back("Content-Security-Policy", std::string(kContentSecurityPolicy));
  response.headers.emplace_back("Cache-Control", "no-store");

  const auto asset = ui::find_asset(target.substr(0, target.find_first_of("?#")));
  if (!asset) return response;
  auto bytes = ui::decompress(*asset);
  if (!bytes) {
    response.status = 500;
    response.reason = "Internal Server Error";
    response.body = std::move(bytes.error());
    return response;
  }
  response.status = 200;
  response.reason = "OK";
  response.content_type = asset->mime;
  response.body = std::move(*bytes);
  return response;
}

}  // namespace duvovu::harness
