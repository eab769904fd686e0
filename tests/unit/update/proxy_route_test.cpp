// Which proxy a request goes through: the proxy variables, the automatic
// configuration script, the static proxy and its bypass list.
#include <gtest/gtest.h>

#include <limits>

#include "update/transfer/proxy_route.hpp"

namespace duvovu {
namespace {

const ProxyRoute kEnvironment{ProxyRoute::Kind::environment, {}};
const ProxyRoute kDirect{ProxyRoute::Kind::direct, {}};
ProxyRoute through(std::string proxy) { return {ProxyRoute::Kind::through, std::move(proxy)}; }

ScriptAnswer answered(std::string proxy, std::string bypass = {}) {
  return {ScriptAnswer::Kind::answered, std::move(proxy), std::move(bypass)};
}
const ScriptAnswer kNoScript{ScriptAnswer::Kind::not_found, {}, {}};
const ScriptAnswer kScriptFailed{ScriptAnswer::Kind::failed, {}, {}};

struct RouteRow {
  const char* name;
  std::string url;
  ProxyVariables variables;
  SystemProxySettings settings;
  ScriptAnswer script;
  std::optional<ProxyRoute> route;
  bool script_asked = false;
};

SystemProxySettings static_proxy(std::string proxy, std::string bypass = {}) {
  return {false, {}, std::move(proxy), std::move(bypass)};
}
ProxyVariables https_proxy(std::string value) { return {std::move(value), {}}; }
ProxyVariables all_proxy(std::string value) { return {{}, std::move(value)}; }

const SystemProxySettings kStatic = static_proxy("proxy.corp:8080", "*.intra;<local>");
const SystemProxySettings kDetect{true, {}, "proxy.corp:8080", {}};
const SystemProxySettings kScript{false, "http://wpad.corp/proxy.pac", "proxy.corp:8080", {}};
const ProxyVariables kNoVariables{};
const SystemProxySettings kNoSettings{};
const ScriptAnswer kNotAsked{};

const RouteRow kRoutes[] = {
    {"nothing_set", "https://releases.example/latest.json", kNoVariables, kNoSettings, kNotAsked, kDirect},
    // The variables win over everything the system says; libcurl applies them
    // together with NO_PROXY.
    {"https_proxy_variable", "https://releases.example/latest.json", https_proxy("http://envproxy:3128"), kScript,
     answered("pac:1"), kEnvironment},
    {"all_proxy_variable", "https://releases.example/latest.json", all_proxy("socks5://envproxy:1080"), kStatic, {},
     kEnvironment},
    {"static_proxy", "https://releases.example/latest.json", kNoVariables, kStatic, kNotAsked, through("http://proxy.corp:8080")},
    {"static_proxy_bypassed_by_pattern", "https://files.intra/latest.json", kNoVariables, kStatic, kNotAsked, kDirect},
    {"static_proxy_bypassed_as_local_name", "https://releases/latest.json", kNoVariables, kStatic, kNotAsked, kDirect},
    {"static_proxy_never_for_loopback", "https://127.0.0.1:8443/latest.json", kNoVariables, kStatic, kNotAsked, kDirect},
    {"static_proxy_for_loopback_when_asked", "https://127.0.0.1:8443/latest.json", {},
     static_proxy("127.0.0.1:3128", "<-loopback>"), kNotAsked, through("http://127.0.0.1:3128")},
    {"per_scheme_list_takes_https", "https://releases.example/", {},
     static_proxy("http=web:80;https=secure:443;ftp=files:21"), kNotAsked, through("http://secure:443")},
    {"per_scheme_list_without_https", "https://releases.example/", kNoVariables, static_proxy("http=web:80"), kNotAsked, kDirect},
    {"socks_entry", "https://releases.example/", kNoVariables, static_proxy("http=web:80 socks=sox:1080"), {},
     through("socks4://sox:1080")},
    // The automatic configuration comes before the static proxy.
    {"script_answers_proxy", "https://releases.example/", kNoVariables, kScript, answered("pac1:8080;pac2:8080"),
     through("http://pac1:8080"), true},
    {"script_answers_direct", "https://releases.example/", kNoVariables, kScript, answered(""), kDirect, true},
    {"script_fails", "https://releases.example/", kNoVariables, kScript, kScriptFailed, std::nullopt, true},
    {"detection_finds_no_script", "https://releases.example/", kNoVariables, kDetect, kNoScript, through("http://proxy.corp:8080"),
     true},
    {"detection_finds_script", "https://releases.example/", kNoVariables, kDetect, answered("pac:3128"), through("http://pac:3128"),
     true},
};

class ProxyRouteTable : public ::testing::TestWithParam<RouteRow> {};

TEST_P(ProxyRouteTable, ChoosesTheRoute) {
  const auto& row = GetParam();
  bool asked = false;
  const auto route = choose_proxy_route(row.url, row.variables, row.settings, [&] {
    asked = true;
    return row.script;
  });
  EXPECT_EQ(route, row.route);
  EXPECT_EQ(asked, row.script_asked);
}

INSTANTIATE_TEST_SUITE_P(Table, ProxyRouteTable, ::testing::ValuesIn(kRoutes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProxyBypass, MatchesAsWindowsListsDo) {
  struct Case {
    std::string host;
    int port;
    std::string list;
    bool bypassed;
  };
  const Case cases[] = {
      {"releases.example", 443, "", false},
      {"releases.example", 443, "RELEASES.example", true},
      {"releases.example", 443, "*.example", true},
      {"example", 443, "*.example", false},
      {"releases.example.org", 443, "*.example", false},
      {"10.1.2.3", 443, "10.*", true},
      {"releases.example", 443, "releases.example:443", true},
      {"releases.example", 8443, "releases.example:443", false},
      {"releases.example", 443, "https://releases.example", true},
      {"releases.example", 443, "http://releases.example", false},
      {"releases", 443, "<local>", true},
      {"releases.example", 443, "<local>", false},
      {"localhost", 443, "", true},
      {"::1", 443, "", true},
      {"::1", 443, "<-loopback>", false},
      {"::1", 8443, "<-loopback> [::1]:8443", true},
      {"a.example", 443, "x.example; a.example  b.example", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bypassed(c.host, c.port, c.list), c.bypassed) << c.host << ":" << c.port << " against \"" << c.list << "\"";
}

// A configuration script's fetch stays within the request's time: its four
// steps share what is left, and none is ever 0, which WinHTTP takes as "no limit".
TEST(ScriptTimeouts, ShareTheTimeLeftAndNeverMeanNoLimit) {
  using std::chrono::milliseconds;
  EXPECT_EQ(script_timeouts(milliseconds(30'000)), (ScriptTimeouts{7'500, 7'500, 7'500, 7'500}));
  for (const auto left : {milliseconds(3), milliseconds(0), milliseconds(-5)})
    EXPECT_EQ(script_timeouts(left), (ScriptTimeouts{1, 1, 1, 1})) << left.count();
  EXPECT_EQ(script_timeouts(milliseconds(std::chrono::hours(24 * 365))).resolve, std::numeric_limits<int>::max());
}

}  // namespace
}  // namespace duvovu
