#pragma once
// A blocking WebSocket client over Winsock, enough to speak the DevTools
// protocol to a Chromium on this machine's loopback: the plain upgrade
// request, masked text frames out, text frames in (continuations joined),
// pings answered, the close frame or a dropped connection as the end.
#include <winsock2.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace duvovu::testing::chromium {

// A TCP connection to 127.0.0.1:port; closed with the object.
class LoopbackSocket {
 public:
  static std::expected<std::unique_ptr<LoopbackSocket>, std::string> connect(std::uint16_t port);
  ~LoopbackSocket();
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  bool send_all(std::string_view bytes);
  // Exactly `count` bytes, or nothing once the connection has ended.
  std::optional<std::string> receive_exactly(std::size_t count);
  // One line without its line feed, or nothing at the end.
  std::optional<std::string> receive_line();
  // Ends the connection both ways; a blocked receive returns.
  void shut_down();

 private:
  explicit LoopbackSocket(SOCKET socket) : socket_(socket) {}
  SOCKET socket_;
};

class WebSocket {
 public:
  // Opens ws://127.0.0.1:<port><path>.
  static std::expected<std::unique_ptr<WebSocket>, std::string> open(std::uint16_t port, const std::string& path);

  // From any thread.
  bool send_text(std::string_view text);
  // The next text message; nothing once the connection has ended. One reader.
  std::optional<std::string> receive();
  void shut_down() { socket_->shut_down(); }

 private:
  explicit WebSocket(std::unique_ptr<LoopbackSocket> socket) : socket_(std::move(socket)) {}
  bool send_frame(unsigned char opcode, std::string_view payload);

  std::unique_ptr<LoopbackSocket> socket_;
  std::mutex sending_;
};

}  // namespace duvovu::testing::chromium
