#pragma once
// One HTTPS GET with libcurl, held whole in memory: https only unless the
// request names more schemes (redirects too, each one only where the request
// allows it), time limits for
// connecting, for the whole transfer and, where asked, for a stall, a 2xx
// status required, and a size bound enforced while the bytes arrive. Each
// request goes through the proxy its route names; revocation is checked as
// browsers check it (an unreachable revocation server does not refuse a
// certificate; a revoked certificate is refused). Blocking: call it off the
// async runtime's threads.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "update/transfer/proxy_route.hpp"

namespace duvovu {

struct FetchRequest {
  std::string url;
  std::string accept;  // the Accept header
  // The schemes the request and its redirects may use, as libcurl lists them.
  std::string protocols = "https";
  std::uint64_t max_bytes = 0;
  std::chrono::milliseconds connect_timeout{30'000};  // until the TLS session stands
  std::chrono::milliseconds timeout{30'000};          // for the whole transfer, redirects included
  // The transfer fails once no byte has arrived for this long; zero: no such limit.
  std::chrono::milliseconds stall_limit{0};
  // Certificates to trust instead of the system store; empty = system store.
  std::filesystem::path ca_bundle;
  // Whether a redirect to this absolute address may be followed; none is
  // followed without it. At most 10 in a row.
  std::function<bool(const std::string&)> redirect_allowed;
  // The proxy route for an address, looked up within the time the transfer
  // has left (`timeout` covers the lookup too); nothing fails the request.
  // Unset: libcurl's own choice (the proxy variables).
  ProxyLookup proxy_route;
};

// libcurl's process-wide set-up; false when it cannot be had.
bool https_available();

// The response body, or a short description of the failure (never shown); a
// TLS failure gives libcurl's detail too, such as why a certificate was refused.
Result<std::vector<std::uint8_t>> fetch(const FetchRequest& request);

}  // namespace duvovu
