#include "shell/embedded_page.hpp"

#include "embedded_assets.hpp"

namespace duvovu::shell {

PageResponse serve_page_file(std::string_view path) {
  auto asset = ui::find_asset(path);
  if (!asset) return {};
  auto bytes = ui::decompress(*asset);
  if (!bytes) return {500, "Internal Server Error", "text/plain", {}};
  return {200, "OK", std::string(asset->mime), std::move(*bytes)};
}

}  // namespace duvovu::shell
