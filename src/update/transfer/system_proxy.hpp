#pragma once
// The proxy route this system gives one https address (proxy_route.hpp has
// the rules): Windows reads the user's Internet Settings and runs their
// automatic configuration through WinHTTP; Linux has only the proxy
// variables, which libcurl applies itself. Blocking (a configuration script
// may be fetched, within the time the request has left): call it off the
// async runtime's threads.
#include <chrono>
#include <optional>
#include <string>

#include "update/proxy_route.hpp"

namespace duvovu {

// Nothing when the configured script fails for this address, or cannot be
// had within `time_left`.
std::optional<ProxyRoute> system_proxy_route(const std::string& url, std::chrono::milliseconds time_left);

}  // namespace duvovu
