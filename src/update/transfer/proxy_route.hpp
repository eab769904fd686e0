#pragma once
// Which proxy, if any, one HTTPS request goes through. The person's proxy
// variables come first, applied by libcurl itself exactly as curl does
// (HTTPS_PROXY, ALL_PROXY, NO_PROXY); then the system's settings in the form
// Windows keeps them (Internet Settings): the automatic configuration (a
// script at a named address, or one found on the network), then a static
// proxy with its bypass list. The decisions are pure; the system calls that
// gather the settings are system_proxy_route's, per system.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace duvovu {

// The user's Internet Settings as Windows reports them.
struct SystemProxySettings {
  bool auto_detect = false;  // look for a configuration script on the network
  std::string script_url{};  // a configuration script at this address
  std::string proxy{};       // "host:port", or "https=host:port;http=..." and the like
  std::string bypass{};      // ";"- or space-separated patterns, "<local>", "<-loopback>"
};

// What the configuration script said for one address.
struct ScriptAnswer {
  enum class Kind {
    not_found,  // auto-detect found no script: the static settings apply
    failed,     // the named script could not be had or run
    answered,
  } kind = Kind::not_found;
  std::string proxy{};  // empty: go direct
  std::string bypass{};
};

struct ProxyRoute {
  enum class Kind {
    environment,  // leave it to libcurl and the proxy variables
    direct,
    through,      // through `proxy`
  } kind = Kind::environment;
  std::string proxy{};  // "http://host:port" or "socks4://host:port"
  friend bool operator==(const ProxyRoute&, const ProxyRoute&) = default;
};

// The route for one address, found within `time_left`: the time the request
// has left, which the lookup spends first. Nothing when a named configuration
// script fails (or takes longer than that).
using ProxyLookup = std::function<std::optional<ProxyRoute>(const std::string& url, std::chrono::milliseconds time_left)>;

// How long each step of fetching a configuration script may take (WinHTTP's
// name resolution, connection, sending and receiving, in milliseconds), so
// that the steps together stay within `time_left`. Each is at least 1: WinHTTP
// reads 0 as "no limit".
struct ScriptTimeouts {
  int resolve = 0, connect = 0, send = 0, receive = 0;
  friend bool operator==(const ScriptTimeouts&, const ScriptTimeouts&) = default;
};
ScriptTimeouts script_timeouts(std::chrono::milliseconds time_left);

// The proxy variables libcurl reads for https addresses, as this process has them.
struct ProxyVariables {
  std::string https_proxy{};  // https_proxy, else HTTPS_PROXY
  std::string all_proxy{};    // all_proxy, else ALL_PROXY
};

// As this process has them, read the way libcurl reads them.
ProxyVariables proxy_variables();

// The route for `url` (an https address). `ask_script` runs the automatic
// configuration for the address; it is called only when the settings have one.
// Nothing when a named configuration script fails: the request must not go
// out some other way than the person's network wants.
std::optional<ProxyRoute> choose_proxy_route(std::string_view url, const ProxyVariables& variables,
                                             const SystemProxySettings& settings,
                                             const std::function<ScriptAnswer()>& ask_script);

// The proxy a Windows proxy list names for https: its "https=" entry, else an
// entry without a scheme, else a "socks=" entry; empty when none applies.
std::string proxy_for_https(std::string_view list);

// Whether a bypass list sends `host` (on `port`) direct. Patterns match the
// host name case-insensitively, "*" standing for any run of characters;
// "<local>" matches names without a dot; loopback names and addresses go
// direct unless the list holds "<-loopback>".
bool bypassed(std::string_view host, int port, std::string_view bypass_list);

// The route this system gives one https address: Windows reads the user's
// Internet Settings and runs their automatic configuration through WinHTTP
// (windows/system_proxy_windows.cpp); Linux has only the proxy variables,
// which libcurl applies itself (linux/system_proxy_linux.cpp). Nothing when
// the configured script fails for this address, or cannot be had within
// `time_left`. Blocking (a configuration script may be fetched): call it off
// the async runtime's threads.
std::optional<ProxyRoute> system_proxy_route(const std::string& url, std::chrono::milliseconds time_left);

}  // namespace duvovu
