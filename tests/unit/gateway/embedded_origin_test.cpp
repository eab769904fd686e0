// Which page URLs may call the gateway.
#include <gtest/gtest.h>

#include "gateway/bridge_call.hpp"

namespace duvovu {
namespace {

TEST(EmbeddedOrigin, AssetSchemeAnyHostOrPlainHttpOnTheAssetHost) {
  const std::pair<const char*, bool> cases[] = {
      {"duvovu://localhost/index.html", true},
      {"duvovu://anything.example/x?y#z", true},
      {"DUVOVU://localhost/", true},
      {"duvovu:index.html", true},
      {"http://duvovu.localhost/index.html", true},
      {"http://duvovu.localhost:1430/", true},
      {"HTTP://Duvovu.Localhost/", true},
      {"http://user@duvovu.localhost/", true},

      {"https://duvovu.localhost/index.html", false},
      {"http://duvovu.localhost.evil.example/", false},
      {"http://xduvovu.localhost/", false},
      {"http://duvovu.localhost@evil.example/", false},
      {"http://duvovu.localhost\\@evil.example/", false},
      {"http://duvovu.localhost./", false},
      {"http://localhost/", false},
      {"ws://duvovu.localhost/", false},
      {"duvovux://localhost/", false},
      {"xduvovu://localhost/", false},
      {" duvovu://localhost/", false},
      {"about:blank", false},
      {"data:text/html,duvovu://localhost/", false},
      {"file:///duvovu.localhost/index.html", false},
      {"", false},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(is_embedded_asset_url(url), expected) << url;
}

}  // namespace
}  // namespace duvovu
