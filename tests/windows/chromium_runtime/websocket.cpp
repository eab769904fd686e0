/*
 * Opens a loopback TCP connection, upgrades it to WebSocket and exchanges frames over blocking
 * calls. LoopbackSocket owns the Winsock handle and turns partial sends and receives into complete
 * ones; WebSocket takes over that socket once the upgrade has been answered and adds framing on
 * top. Failures while connecting come back as error text, later ones as false or an empty
 * optional. Sending is serialised by a mutex, which the reader also takes when it answers a ping
 * or close, while receiving has no lock.
 */
#include "websocket.hpp"

#include <ws2tcpip.h>

#include <random>

#include "encoding.hpp"

namespace duvovu::testing::chromium {
namespace {

bool winsock_ready() {
  // Winsock starts once, on the first call; the outcome is kept, so a failed start isn't retried.
  static const bool ready = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

std::uint32_t random_word() {
  // Senders and the reader may draw masks at the same time, and the generator's state is shared.
  static std::mutex guard;
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard lock(guard);
  return generator();
}

}  // namespace

std::expected<std::unique_ptr<LoopbackSocket>, std::string> LoopbackSocket::connect(std::uint16_t port) {
  if (!winsock_ready()) return std::unexpected("Winsock did not start");
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return std::unexpected("no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(port);
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::closesocket(s);
    return std::unexpected("cannot connect to 127.0.0.1:" + std::to_string(port));
  }
  BOOL no_delay = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay), sizeof no_delay);
  return std::unique_ptr<LoopbackSocket>(new LoopbackSocket(s));
}

LoopbackSocket::~LoopbackSocket() { ::closesocket(socket_); }

bool LoopbackSocket::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // send takes an int length, so large data goes in pieces of at most 1 MiB; it may also accept
    // less than offered, hence the loop.
    const int sent = ::send(socket_, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)), 0);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::optional<std::string> LoopbackSocket::receive_exactly(std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t got = 0;
  // A count of zero skips recv, whose 0 result would otherwise look like a closed connection;
  // frames with an empty payload rely on this.
  while (got < count) {
    const int n = ::recv(socket_, bytes.data() + got, static_cast<int>(std::min<std::size_t>(count - got, 1 << 20)), 0);
    if (n <= 0) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  return bytes;
}

std::optional<std::string> LoopbackSocket::receive_line() {
  std::string line;
  for (;;) {
    char c;
    // Reading single bytes leaves whatever follows the line in the socket, so frames sent right
    // after the headers aren't swallowed.
    if (::recv(socket_, &c, 1, 0) != 1) return std::nullopt;
    if (c == '\n') return line;
    if (c != '\r') line += c;
  }
}

// The handle itself stays open until the destructor.
void LoopbackSocket::shut_down() { ::shutdown(socket_, SD_BOTH); }

std::expected<std::unique_ptr<WebSocket>, std::string> WebSocket::open(std::uint16_t port, const std::string& path) {
  auto socket = LoopbackSocket::connect(port);
  if (!socket) return std::unexpected(socket.error());
  unsigned char nonce[16];
  for (std::size_t i = 0; i < sizeof nonce; i += 4) {
    const std::uint32_t word = random_word();
    for (std::size_t j = 0; j < 4; ++j) nonce[i + j] = static_cast<unsigned char>(word >> (8 * j));
  }
  // DevTools accepts a Host of an IP address or localhost only, and checks
  // an Origin when one is sent; we send none.
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " +
                              base64(std::string_view(reinterpret_cast<const char*>(nonce), sizeof nonce)) + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  if (!(*socket)->send_all(request)) return std::unexpected("the upgrade request could not be sent");
  auto status = (*socket)->receive_line();
  if (!status || status->find(" 101 ") == std::string::npos) {
    return std::unexpected("DevTools refused the upgrade: " + status.value_or("(no answer)"));
  }
  // Consumes the headers up to the blank line, so that the next byte read starts the first frame.
  for (;;) {
    auto header = (*socket)->receive_line();
    if (!header) return std::unexpected("the upgrade answer ended early");
    if (header->empty()) break;
  }
  return std::unique_ptr<WebSocket>(new WebSocket(std::move(*socket)));
}

bool WebSocket::send_frame(unsigned char opcode, std::string_view payload) {
  std::string frame;
  frame += static_cast<char>(0x80 | opcode);
  const std::size_t size = payload.size();
  // The second byte holds sizes up to 125 directly; 126 announces two length bytes and 127 eight,
  // high byte first. A payload of 300 bytes gives 0xFE, 0x01, 0x2C.
  if (size < 126) {
    frame += static_cast<char>(0x80 | size);
  } else if (size <= 0xffff) {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(size >> 8);
    frame += static_cast<char>(size & 0xff);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((size >> shift) & 0xff);
  }
  const std::uint32_t mask = random_word();
  const char key[4] = {static_cast<char>(mask), static_cast<char>(mask >> 8), static_cast<char>(mask >> 16),
                       static_cast<char>(mask >> 24)};
  frame.append(key, 4);
  const std::size_t start = frame.size();
  frame.append(payload);
  for (std::size_t i = 0; i < size; ++i) frame[start + i] ^= key[i % 4];
  // Held for the whole frame, since send_all may need several sends and another thread's bytes
  // must not land between them.
  std::lock_guard lock(sending_);
  return socket_->send_all(frame);
}

bool WebSocket::send_text(std::string_view text) { return send_frame(0x1, text); }

std::optional<std::string> WebSocket::receive() {
  std::string message;
  for (;;) {
    auto head = socket_->receive_exactly(2);
    if (!head) return std::nullopt;
    const auto first = static_cast<unsigned char>((*head)[0]);
    const auto second = static_cast<unsigned char>((*head)[1]);
    std::uint64_t size = second & 0x7f;
    if (size >= 126) {
      auto extended = socket_->receive_exactly(size == 126 ? 2 : 8);
      if (!extended) return std::nullopt;
      size = 0;
      // The cast keeps bytes from 0x80 up from being sign-extended: 0x01, 0x2C gives 300.
      for (char c : *extended) size = (size << 8) | static_cast<unsigned char>(c);
    }
    std::string key;
    if (second & 0x80) {
      auto mask = socket_->receive_exactly(4);
      if (!mask) return std::nullopt;
      key = *mask;
    }
    auto payload = socket_->receive_exactly(static_cast<std::size_t>(size));
    if (!payload) return std::nullopt;
    if (!key.empty()) {
      for (std::size_t i = 0; i < payload->size(); ++i) (*payload)[i] ^= key[i % 4];
    }
    // Data frames add to the message until one has the final bit, 0x80. Pings and other control
    // frames may arrive between fragments and leave the collected part untouched.
    switch (first & 0x0f) {
      case 0x0:
      case 0x1:
      case 0x2:
        message += *payload;
        if (first & 0x80) return message;
        break;
      case 0x8:
        send_frame(0x8, {});
        return std::nullopt;
      case 0x9:
        send_frame(0xA, *payload);
        break;
      default:
        break;
    }
  }
}

}  // namespace duvovu::testing::chromium
