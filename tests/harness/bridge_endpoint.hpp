#pragma once
// POST /bridge_call: one call of the real gateway on behalf of the page.
//   request body  {"method": text, "value": any, "label": text, "url": text}
//   reply         {"ok": value} or {"error": text}
// "value" missing means null, "label" missing means "main", "url" missing or
// null means the window's URL cannot be read.
#include <asio/awaitable.hpp>

#include "agent/host.hpp"
#include "http_server.hpp"
#include "options.hpp"
#include "platform/startup_registration.hpp"

namespace duvovu::harness {

asio::awaitable<HttpResponse> bridge_endpoint(Host host, const Options& options,
                                              platform::StartupRegistration& registration, HttpRequest request);

}  // namespace duvovu::harness
