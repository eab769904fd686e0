#pragma once
// A small HTTP/1.1 server for the loopback: one request per connection, read
// whole (headers, then a body of Content-Length bytes), one response, then the
// connection is closed. Enough for a browser fetching files and a test
// posting calls; nothing more.
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace duvovu::harness {

struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // as sent: "/index.html?x=1"
  std::string content_type;
  std::string body;
};

struct HttpResponse {
  int status = 404;
  std::string reason = "Not Found";
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // besides type, length and Connection
};

using HttpHandler = std::function<asio::awaitable<HttpResponse>(HttpRequest)>;

// Accepts until the acceptor is closed; each connection runs on its own.
asio::awaitable<void> serve_http(asio::ip::tcp::acceptor& acceptor, HttpHandler handler);

}  // namespace duvovu::harness
