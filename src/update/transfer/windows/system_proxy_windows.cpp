// The user's Internet Settings through WinHTTP: the static proxy and its
// bypass list, and the automatic configuration (a named script, or one
// found on the network), which WinHTTP fetches and runs for each address.
// libcurl with Schannel reads none of this by itself.
#include "update/transfer/proxy_route.hpp"

#include "platform/windows/win32_helpers_windows.hpp"

#include <winhttp.h>

namespace duvovu {
namespace {

using platform::windows::to_utf8;
using platform::windows::to_wide;

// Takes a string WinHTTP allocated, and frees it.
std::string take(LPWSTR text) {
  if (text == nullptr) return {};
  std::string out = to_utf8(text).value_or(std::string());
  ::GlobalFree(text);
  return out;
}

struct Session {
  HINTERNET handle;
  ~Session() {
    if (handle != nullptr) ::WinHttpCloseHandle(handle);
  }
};

ScriptAnswer ask_script(const SystemProxySettings& settings, const std::string& url,
                        std::chrono::milliseconds time_left) {
  // A named script that cannot be had is a failure; a network without a
  // script to find (the usual case, auto-detect is on by default) is not.
  const ScriptAnswer no_script{settings.script_url.empty() ? ScriptAnswer::Kind::not_found : ScriptAnswer::Kind::failed,
                               {}, {}};
  const auto wide_url = to_wide(url);
  const auto script = to_wide(settings.script_url);
  if (!wide_url || !script) return no_script;
  Session session{::WinHttpOpen(L"Corvanta-Duvovu", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0)};
  if (session.handle == nullptr) return no_script;
  // Without limits of its own, a script on a host that never answers would
  // hold the request for minutes (name resolution has no limit by default);
  // the script's fetch spends the request's own time instead.
  const ScriptTimeouts limits = script_timeouts(time_left);
  if (!::WinHttpSetTimeouts(session.handle, limits.resolve, limits.connect, limits.send, limits.receive))
    return no_script;
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (!settings.script_url.empty()) {
    options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script->c_str();
  } else {
    options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  // The script's own server may ask who we are, as it would of a browser.
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  if (!::WinHttpGetProxyForUrl(session.handle, wide_url->c_str(), &options, &info)) return no_script;
  ScriptAnswer answer{ScriptAnswer::Kind::answered, take(info.lpszProxy), take(info.lpszProxyBypass)};
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) answer.proxy.clear();
  return answer;
}

}  // namespace

std::optional<ProxyRoute> system_proxy_route(const std::string& url, std::chrono::milliseconds time_left) {
  SystemProxySettings settings;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (::WinHttpGetIEProxyConfigForCurrentUser(&config)) {
    settings.auto_detect = config.fAutoDetect != FALSE;
    settings.script_url = take(config.lpszAutoConfigUrl);
    settings.proxy = take(config.lpszProxy);
    settings.bypass = take(config.lpszProxyBypass);
  }
  return choose_proxy_route(url, proxy_variables(), settings, [&] { return ask_script(settings, url, time_left); });
}

}  // namespace duvovu
