// The page files come out of the executable exactly as they are in ui/.

#include "embedded_assets.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// app.js: the modules ui/app/order.txt names, one after the other.
std::string joined_app() {
  const std::string dir = std::string(DUVOVU_UI_DIR) + "/app/";
  std::ifstream order(dir + "order.txt");
  std::string joined;
  for (std::string entry; std::getline(order, entry);) {
    if (!entry.empty() && !entry.starts_with('#')) {
      const std::string module = read_file(dir + entry);
      EXPECT_FALSE(module.empty()) << entry;
      joined += module;
    }
  }
  return joined;
}

// The file as embedded: ui/'s own, app.js joined from its modules, or the
// build's copy with the version filled in.
std::string read_ui_file(std::string_view key) {
  if (key == "/app.js") {
    return joined_app();
  }
  const bool versioned = key == "/index.html" || key == "/build.json";
  return read_file(std::string(versioned ? DUVOVU_UI_VERSIONED_DIR : DUVOVU_UI_DIR) + std::string(key));
}

using duvovu::ui::decompress;
using duvovu::ui::find_asset;

TEST(EmbeddedAssets, EveryPageFileRoundTripsWithItsContentType) {
  const std::vector<std::pair<std::string_view, std::string_view>> expected{
      {"/index.html", "text/html; charset=utf-8"},
      {"/app.js", "text/javascript; charset=utf-8"},
      {"/native.js", "text/javascript; charset=utf-8"},
      {"/style.css", "text/css; charset=utf-8"},
      {"/theme.css", "text/css; charset=utf-8"},
      {"/build.json", "application/json"},
      {"/heading.woff2", "font/woff2"},
      {"/body.woff2", "font/woff2"},
      {"/corvanta-mark.png", "image/png"},
  };
  const auto keys = duvovu::ui::asset_keys();
  ASSERT_EQ(keys.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto [key, mime] = expected[i];
    EXPECT_EQ(keys[i], key);
    const auto asset = find_asset(key);
    ASSERT_TRUE(asset.has_value()) << key;
    EXPECT_EQ(asset->mime, mime);
    const auto bytes = decompress(*asset);
    ASSERT_TRUE(bytes.has_value()) << key << ": " << bytes.error();
    const std::string original = read_ui_file(key);
    ASSERT_FALSE(original.empty()) << key;
    EXPECT_TRUE(*bytes == original) << key << " differs from ui/";
  }
}

TEST(EmbeddedAssets, OtherPathsAreNotFound) {
  for (const std::string_view key : {"/", "", "index.html", "/INDEX.HTML", "/fonts-LICENSE-manrope.txt", "/../ui/app.js"}) {
    EXPECT_FALSE(find_asset(key).has_value()) << key;
  }
}

TEST(EmbeddedAssets, DamagedBytesAreReportedNotReturned) {
  auto truncated = *find_asset("/app.js");
  truncated.brotli = truncated.brotli.first(truncated.brotli.size() / 2);
  auto wrong_size = *find_asset("/app.js");
  wrong_size.size += 1;
  for (const auto& asset : {truncated, wrong_size}) {
    const auto bytes = decompress(asset);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error(), "The embedded page file is damaged.");
  }
}

}  // namespace
