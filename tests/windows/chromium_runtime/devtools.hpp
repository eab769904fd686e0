#pragma once
// One DevTools protocol connection to a browser, in flat session mode. The
// socket is read on a thread of its own; answers and events are handed to
// the thread that opened the connection through a message-only window, so
// they run inside that thread's message loop, where WebView2 raises its
// events too. Everything but the constructor's worker runs on that thread.
#include <windows.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "websocket.hpp"

namespace duvovu::testing::chromium {

using Json = nlohmann::json;

class DevTools {
 public:
  // An answer: its "result", or nothing with the protocol's error message.
  using Answer = std::function<void(const Json& result, const std::string& error)>;
  // An event: method, params and the session it came from ("" for the browser).
  using Event = std::function<void(const std::string& method, const Json& params, const std::string& session)>;

  // Takes an open socket; `on_event` gets every event, `on_closed` the end.
  DevTools(std::unique_ptr<WebSocket> socket, Event on_event, std::function<void()> on_closed);
  ~DevTools();
  DevTools(const DevTools&) = delete;
  DevTools& operator=(const DevTools&) = delete;

  void send(const std::string& method, Json params, const std::string& session = {}, Answer answer = {});
  bool closed() const { return closed_; }

 private:
  struct Inbox {
    std::mutex guard;
    std::deque<std::optional<std::string>> messages;  // nothing: the end
    HWND window = nullptr;
  };
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void drain();

  std::unique_ptr<WebSocket> socket_;
  Event on_event_;
  std::function<void()> on_closed_;
  std::shared_ptr<Inbox> inbox_;
  std::thread reader_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Answer> waiting_;
  bool closed_ = false;
  // Cleared when we go: a handler may release the last reference to us.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace duvovu::testing::chromium
