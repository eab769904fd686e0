/*
 * Chooses between libcurl's own proxy handling, a direct connection and a named proxy for one
 * https address. choose_proxy_route takes the first source that applies: environment variables,
 * automatic configuration, static settings. The last two both end in route_through, which picks a
 * proxy from one list with proxy_for_https and tests the target against the other with bypassed.
 * Nothing is kept between calls, and proxy_variables reads the process environment afresh.
 */
#include "update/transfer/proxy_route.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <vector>

#include "core/ascii.hpp"
#include "core/url.hpp"

namespace duvovu {
namespace {

// Cuts at semicolons and white space and drops the empty pieces between neighbouring separators:
// "a:1; b:2" gives "a:1" and "b:2". The views point into the caller's text, which must outlive
// them.
std::vector<std::string_view> entries(std::string_view list) {
  std::vector<std::string_view> found;
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t end = list.find_first_of("; \t\r\n", at);
    const std::string_view entry = list.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (!entry.empty()) found.push_back(entry);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return found;
}

using ascii::equals_ignoring_case;
using ascii::to_lower;

// "*" stands for any run of characters; everything else matches itself, in any case.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  // star is the last "*" seen and resume the text position where its run ends. On a mismatch that
  // run grows by one character and matching restarts behind the star: "*.corp" against "a.b.corp"
  // first tries the dot after "a", fails at "b", then succeeds from the second dot.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && to_lower(pattern[p]) == to_lower(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool loopback(std::string_view host) {
  // The length test wants something before the ten characters of ".localhost". "::1" is compared
  // bare, so the brackets must be gone by now.
  return equals_ignoring_case(host, "localhost") || host == "::1" || host.starts_with("127.") ||
         (host.size() > 10 && equals_ignoring_case(host.substr(host.size() - 10), ".localhost"));
}

// The proxy address as libcurl takes it: with a scheme, http when none is written.
std::string with_scheme(std::string_view proxy) {
  if (proxy.find("://") != std::string_view::npos) return std::string(proxy);
  return "http://" + std::string(proxy);
}

// The host (without IPv6 brackets) and port of an absolute address.
std::optional<std::pair<std::string, int>> host_and_port(std::string_view url) {
  const auto parsed = Url::parse(url);
  if (!parsed) return std::nullopt;
  auto host = parsed->get(Url::Part::host);
  if (!host) return std::nullopt;
  std::string host_text = std::move(*host);
  int port_number = 0;
  // A missing or unreadable port leaves 0, so a bypass pattern that names a different port does
  // not match.
  if (const auto port = parsed->get(Url::Part::port)) std::from_chars(port->data(), port->data() + port->size(), port_number);
  if (host_text.size() >= 2 && host_text.front() == '[' && host_text.back() == ']')
    host_text = host_text.substr(1, host_text.size() - 2);
  return std::pair{std::move(host_text), port_number};
}

// A proxy route through the first proxy `list` names for https, unless the
// bypass list sends the address direct.
ProxyRoute route_through(std::string_view list, std::string_view bypass, const std::pair<std::string, int>& target) {
  const std::string proxy = proxy_for_https(list);
  if (proxy.empty() || bypassed(target.first, target.second, bypass)) return {ProxyRoute::Kind::direct, {}};
  return {ProxyRoute::Kind::through, proxy};
}

// An empty lower-case variable counts as unset, so the upper-case one is still tried.
std::string variable(const char* lower_name, const char* upper_name) {
  if (const char* value = std::getenv(lower_name); value != nullptr && *value != '\0') return value;
  if (const char* value = std::getenv(upper_name); value != nullptr) return value;
  return {};
}

}  // namespace

ScriptTimeouts script_timeouts(std::chrono::milliseconds time_left) {
  constexpr long long kMost = std::numeric_limits<int>::max();
  // 30,000 ms left gives 7,500 per step. With less than 4 ms left, or a negative rest, each step
  // gets 1; the upper bound keeps the cast to int in range.
  const int quarter = static_cast<int>(std::clamp<long long>(time_left.count() / 4, 1, kMost));
  return {quarter, quarter, quarter, quarter};
}

ProxyVariables proxy_variables() {
  return {variable("https_proxy", "HTTPS_PROXY"), variable("all_proxy", "ALL_PROXY")};
}

std::string proxy_for_https(std::string_view list) {
  std::optional<std::string> plain, socks;
  for (const auto entry : entries(list)) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (!plain) plain = with_scheme(entry);
      continue;
    }
    const std::string_view scheme = entry.substr(0, equals);
    const std::string_view proxy = entry.substr(equals + 1);
    if (proxy.empty()) continue;
    if (equals_ignoring_case(scheme, "https")) return with_scheme(proxy);
    if (equals_ignoring_case(scheme, "socks") && !socks) socks = "socks4://" + std::string(proxy);
  }
  return plain.value_or(socks.value_or(std::string()));
}

bool bypassed(std::string_view host, int port, std::string_view bypass_list) {
  const auto patterns = entries(bypass_list);
  // Looked up before the patterns are tried, so the entry works wherever it stands in the list.
  const bool loopback_proxied =
      std::any_of(patterns.begin(), patterns.end(), [](std::string_view p) { return equals_ignoring_case(p, "<-loopback>"); });
  if (!loopback_proxied && loopback(host)) return true;
  for (auto pattern : patterns) {
    if (equals_ignoring_case(pattern, "<local>")) {
      // The colon keeps an IPv6 address such as "fe80::1", which has no dot, from passing as a
      // local name.
      if (host.find_first_of(".:") == std::string_view::npos) return true;
      continue;
    }
    if (pattern.starts_with('<')) continue;
    if (const auto scheme_end = pattern.find("://"); scheme_end != std::string_view::npos) {
      if (!equals_ignoring_case(pattern.substr(0, scheme_end), "https")) continue;
      pattern.remove_prefix(scheme_end + 3);
    }
    // A port is written after the last ":" of a name or of a bracketed IPv6 address.
    const std::size_t colon = pattern.rfind(':');
    // The single colon in "host:8443" and the bracket before the last colon in "[fe80::1]:8443"
    // mark a port; a bare "fe80::1" has neither and stays whole.
    const bool has_port = colon != std::string_view::npos &&
                          (pattern.find(':') == colon || (colon > 0 && pattern[colon - 1] == ']'));
    if (has_port) {
      int wanted = 0;
      const auto digits = pattern.substr(colon + 1);
      if (std::from_chars(digits.data(), digits.data() + digits.size(), wanted).ec != std::errc() || wanted != port)
        continue;
      pattern = pattern.substr(0, colon);
    }
    if (pattern.size() >= 2 && pattern.front() == '[' && pattern.back() == ']')
      pattern = pattern.substr(1, pattern.size() - 2);
    if (wildcard_match(pattern, host)) return true;
  }
  return false;
}

std::optional<ProxyRoute> choose_proxy_route(std::string_view url, const ProxyVariables& variables,
                                             const SystemProxySettings& settings,
                                             const std::function<ScriptAnswer()>& ask_script) {
  if (!variables.https_proxy.empty() || !variables.all_proxy.empty()) return ProxyRoute{};
  const auto target = host_and_port(url);
  if (!target) return ProxyRoute{ProxyRoute::Kind::direct, {}};
  if ((settings.auto_detect || !settings.script_url.empty()) && ask_script) {
    const ScriptAnswer answer = ask_script();
    // Only not_found falls through to the static proxy. An answer is final, even one that names no
    // proxy, which route_through turns into a direct route.
    if (answer.kind == ScriptAnswer::Kind::failed) return std::nullopt;
    if (answer.kind == ScriptAnswer::Kind::answered) return route_through(answer.proxy, answer.bypass, *target);
  }
  if (!settings.proxy.empty()) return route_through(settings.proxy, settings.bypass, *target);
  return ProxyRoute{ProxyRoute::Kind::direct, {}};
}

}  // namespace duvovu
