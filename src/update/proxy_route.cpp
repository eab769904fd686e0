#include "update/proxy_route.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <vector>


namespace duvovu {
namespace {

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

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// "*" stands for any run of characters; everything else matches itself, in any case.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && lower(pattern[p]) == lower(text[t])) {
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
  return same_text(host, "localhost") || host == "::1" || host.starts_with("127.") ||
         (host.size() > 10 && same_text(host.substr(host.size() - 10), ".localhost"));
}

// The proxy address as libcurl takes it: with a scheme, http when none is written.
std::string with_scheme(std::string_view proxy) {
  if (proxy.find("://") != std::string_view::npos) return std::string(proxy);
  return "http://" + std::string(proxy);
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The host (without IPv6 brackets) and port of an absolute address.
std::optional<std::pair<std::string, int>> host_and_port(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return std::nullopt;
  std::string host_text(host);
  curl_free(host);
  int port_number = 0;
  if (curl_url_get(handle.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    std::string_view text(port);
    std::from_chars(text.data(), text.data() + text.size(), port_number);
    curl_free(port);
  }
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

std::string variable(const char* lower_name, const char* upper_name) {
  if (const char* value = std::getenv(lower_name); value != nullptr && *value != '\0') return value;
  if (const char* value = std::getenv(upper_name); value != nullptr) return value;
  return {};
}

}  // namespace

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
    if (same_text(scheme, "https")) return with_scheme(proxy);
    if (same_text(scheme, "socks") && !socks) socks = "socks4://" + std::string(proxy);
  }
  return plain.value_or(socks.value_or(std::string()));
}

bool bypassed(std::string_view host, int port, std::string_view bypass_list) {
  const auto patterns = entries(bypass_list);
  const bool loopback_proxied =
      std::any_of(patterns.begin(), patterns.end(), [](std::string_view p) { return same_text(p, "<-loopback>"); });
  if (!loopback_proxied && loopback(host)) return true;
  for (auto pattern : patterns) {
    if (same_text(pattern, "<local>")) {
      if (host.find_first_of(".:") == std::string_view::npos) return true;
      continue;
    }
    if (pattern.starts_with('<')) continue;
    if (const auto scheme_end = pattern.find("://"); scheme_end != std::string_view::npos) {
      if (!same_text(pattern.substr(0, scheme_end), "https")) continue;
      pattern.remove_prefix(scheme_end + 3);
    }
    // A port is written after the last ":" of a name or of a bracketed IPv6 address.
    const std::size_t colon = pattern.rfind(':');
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
    if (answer.kind == ScriptAnswer::Kind::failed) return std::nullopt;
    if (answer.kind == ScriptAnswer::Kind::answered) return route_through(answer.proxy, answer.bypass, *target);
  }
  if (!settings.proxy.empty()) return route_through(settings.proxy, settings.bypass, *target);
  return ProxyRoute{ProxyRoute::Kind::direct, {}};
}

}  // namespace duvovu
