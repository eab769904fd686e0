// Which page URLs may call the gateway.
#include "gateway/embedded_origin.hpp"

#include <gtest/gtest.h>

namespace duvovu {
namespace {

using namespace std::string_view_literals;

TEST(EmbeddedOrigin, AssetSchemeAnyHostOrPlainHttpOnTheAssetHost) {
  const std::pair<std::string_view, bool> cases[] = {
      {"duvovu://localhost/index.html", true},
      {"duvovu://anything.example/x?y#z", true},
      {"DUVOVU://localhost/", true},
      {"duvovu:index.html", true},
      {"http://duvovu.localhost/index.html", true},
      {"http://duvovu.localhost:1430/", true},
      {"HTTP://Duvovu.Localhost/", true},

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

      // What a browser and libcurl could read as different hosts is refused
      // before parsing: NUL, backslashes, control characters, user information.
      {"http://duvovu.localhost\0.evil.example/"sv, false},
      {"duvovu://localhost/\0"sv, false},
      {"http://evil.example\\@duvovu.localhost/", false},
      {"http://duvovu.localhost\\index.html", false},
      {"http://duvo\tvovu.localhost/", false},
      {"http://duvovu.localhost/\n", false},
      {"http://duvovu.localhost/\x7f", false},
      {"http://user@duvovu.localhost/", false},
      {"http://:@duvovu.localhost/", false},
      {"http:evil.example@duvovu.localhost/", false},
      {"http:///evil.example@duvovu.localhost/", false},
      {"duvovu://user@localhost/", false},
      {"http://duvovu.localhost/a@b?c@d#e@f", true},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(gateway::is_embedded_asset_url(url), expected) << url;
}

}  // namespace
}  // namespace duvovu
