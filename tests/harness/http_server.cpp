#include "http_server.hpp"

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/completion_condition.hpp>
#include <asio/detached.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <charconv>
#include <optional>
#include <string_view>

#include "core/within.hpp"

namespace duvovu::harness {
namespace {

constexpr std::size_t kHeaderLimit = 64 * 1024;
// Above the agent's 4 MiB line limit, so an oversize call reaches the gateway
// and gets the gateway's own answer.
constexpr std::size_t kBodyLimit = 8 * 1024 * 1024;

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

struct Head {
  HttpRequest request;
  std::size_t content_length = 0;
  bool chunked = false;
};

// The request line and headers, without the blank line that ends them.
std::optional<Head> parse_head(std::string_view text) {
  Head head;
  const auto line_end = text.find("\r\n");
  const std::string_view line = text.substr(0, line_end);
  const auto first_space = line.find(' ');
  const auto last_space = line.rfind(' ');
  if (first_space == std::string_view::npos || first_space == last_space) return std::nullopt;
  head.request.method = line.substr(0, first_space);
  head.request.target = line.substr(first_space + 1, last_space - first_space - 1);
  if (!line.substr(last_space + 1).starts_with("HTTP/1.")) return std::nullopt;

  std::string_view rest = line_end == std::string_view::npos ? std::string_view() : text.substr(line_end + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    const auto colon = field.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view name = field.substr(0, colon);
    const std::string_view value = trimmed(field.substr(colon + 1));
    if (same_name(name, "Content-Length")) {
      const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), head.content_length);
      if (error != std::errc() || stop != value.data() + value.size()) return std::nullopt;
    } else if (same_name(name, "Content-Type")) {
      head.request.content_type = value;
    } else if (same_name(name, "Transfer-Encoding")) {
      head.chunked = true;
    }
  }
  return head;
}

HttpResponse plain(int status, std::string reason) {
  HttpResponse response;
  response.status = status;
  response.reason = std::move(reason);
  return response;
}

std::string serialize(const HttpResponse& response) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
  out += "Content-Type: " + response.content_type + "\r\n";
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += response.body;
  return out;
}

asio::awaitable<void> serve_connection(asio::ip::tcp::socket socket, HttpHandler handler) {
  try {
    std::string buffer;
    const std::size_t head_size =
        co_await asio::async_read_until(socket, asio::dynamic_buffer(buffer, kHeaderLimit), "\r\n\r\n",
                                        asio::use_awaitable);
    auto head = parse_head(std::string_view(buffer).substr(0, head_size - 4));

    HttpResponse response;
    if (!head) {
      response = plain(400, "Bad Request");
    } else if (head->chunked) {
      response = plain(411, "Length Required");
    } else if (head->content_length > kBodyLimit) {
      response = plain(413, "Content Too Large");
    } else {
      std::string body = buffer.substr(head_size);
      if (body.size() < head->content_length) {
        co_await asio::async_read(socket, asio::dynamic_buffer(body),
                                  asio::transfer_exactly(head->content_length - body.size()), asio::use_awaitable);
      }
      body.resize(head->content_length);
      head->request.body = std::move(body);
      response = co_await handler(std::move(head->request));
    }
    co_await asio::async_write(socket, asio::buffer(serialize(response)), asio::use_awaitable);
    std::error_code ignored;
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  } catch (const std::exception&) {
    // The peer went away or sent something unreadable: nothing to answer.
  }
}

}  // namespace

asio::awaitable<void> serve_http(asio::ip::tcp::acceptor& acceptor, HttpHandler handler) {
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(kNoThrow);
    if (error == asio::error::operation_aborted || !acceptor.is_open()) co_return;
    if (error) continue;
    asio::co_spawn(acceptor.get_executor(), serve_connection(std::move(socket), handler), asio::detached);
  }
}

}  // namespace duvovu::harness
