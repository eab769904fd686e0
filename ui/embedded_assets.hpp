#pragma once
// The nine page files, compiled into the program Brotli-compressed at build
// time. Lookup is by the key the page requests ("/index.html", "/app.js",
// ...); decompress() gives back the original bytes exactly.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace duvovu::ui {

struct EmbeddedAsset {
  std::string_view key;                   // "/index.html"
  std::string_view mime;                  // Content-Type to serve it with
  std::span<const unsigned char> brotli;  // the compressed bytes
  std::size_t size;                       // length once decompressed
};

// Every key, in a fixed order.
std::span<const std::string_view> asset_keys() noexcept;

// The file under `key`, or nothing for any other path.
std::optional<EmbeddedAsset> find_asset(std::string_view key) noexcept;

// The original bytes, or a fixed sentence when the stored bytes do not decode
// to exactly `size` bytes.
std::expected<std::string, std::string> decompress(const EmbeddedAsset& asset);

}  // namespace duvovu::ui
