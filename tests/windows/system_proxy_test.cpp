// The system's proxy settings as WinHTTP reads them from the user's Internet
// Settings (the binary DefaultConnectionSettings value, written here as the
// Settings app writes it), and the route they give an address.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "internet_settings.hpp"
#include "update/transfer/proxy_route.hpp"

namespace duvovu {
namespace {

const ProxyRoute kDirectRoute{ProxyRoute::Kind::direct, {}};

// As a manifest request with its whole time still ahead asks it.
std::optional<ProxyRoute> route_of(const std::string& url) { return system_proxy_route(url, std::chrono::seconds(30)); }

TEST(SystemProxy, StaticProxyWithItsBypassList) {
  InternetSettings settings(kDirect | kManualProxy, "http=web.corp:80;https=proxy.corp:8443", "*.intra;<local>", "");
  EXPECT_EQ(route_of("https://releases.example/latest.json"),
            (ProxyRoute{ProxyRoute::Kind::through, "http://proxy.corp:8443"}));
  EXPECT_EQ(route_of("https://files.intra/latest.json"), kDirectRoute);
  EXPECT_EQ(route_of("https://releases/latest.json"), kDirectRoute);
}

TEST(SystemProxy, NoProxySettingGoesDirect) {
  InternetSettings settings(kDirect, "", "", "");
  EXPECT_EQ(route_of("https://releases.example/latest.json"), kDirectRoute);
}

// The script's address answers nothing: no way out is guessed.
TEST(SystemProxy, AConfigurationScriptThatCannotBeHadFailsTheRequest) {
  InternetSettings settings(kDirect | kScript | kManualProxy, "proxy.corp:8080", "", "http://127.0.0.1:9/proxy.pac");
  EXPECT_EQ(route_of("https://releases.example/latest.json"), std::nullopt);
}

TEST(SystemProxy, TheProxyVariablesComeFirst) {
  InternetSettings settings(kDirect | kManualProxy, "proxy.corp:8080", "", "");
  ::_putenv_s("HTTPS_PROXY", "http://envproxy:3128");
  const auto route = route_of("https://releases.example/latest.json");
  ::_putenv_s("HTTPS_PROXY", "");
  EXPECT_EQ(route, (ProxyRoute{ProxyRoute::Kind::environment, {}}));
}

}  // namespace
}  // namespace duvovu
