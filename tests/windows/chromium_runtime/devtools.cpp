#include "devtools.hpp"

namespace duvovu::testing::chromium {
namespace {

constexpr UINT kInboxMessage = WM_APP + 7;
constexpr const wchar_t* kInboxClass = L"duvovu.chromium-runtime.inbox";

HMODULE this_module() {
  HMODULE module = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&this_module), &module);
  return module;
}

}  // namespace

DevTools::DevTools(std::unique_ptr<WebSocket> socket, Event on_event, std::function<void()> on_closed)
    : socket_(std::move(socket)),
      on_event_(std::move(on_event)),
      on_closed_(std::move(on_closed)),
      inbox_(std::make_shared<Inbox>()) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &DevTools::procedure;
  window_class.hInstance = this_module();
  window_class.lpszClassName = kInboxClass;
  ::RegisterClassExW(&window_class);
  inbox_->window = ::CreateWindowExW(0, kInboxClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, this_module(), nullptr);
  ::SetWindowLongPtrW(inbox_->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  reader_ = std::thread([inbox = inbox_, socket = socket_.get()] {
    for (;;) {
      auto message = socket->receive();
      const bool ended = !message;
      {
        std::lock_guard lock(inbox->guard);
        inbox->messages.push_back(std::move(message));
        ::PostMessageW(inbox->window, kInboxMessage, 0, 0);
      }
      if (ended) return;
    }
  });
}

DevTools::~DevTools() {
  *alive_ = false;
  {
    std::lock_guard lock(inbox_->guard);
    ::SetWindowLongPtrW(inbox_->window, GWLP_USERDATA, 0);
    ::DestroyWindow(inbox_->window);
    inbox_->window = nullptr;
  }
  socket_->shut_down();
  reader_.join();
}

void DevTools::send(const std::string& method, Json params, const std::string& session, Answer answer) {
  if (closed_) {
    if (answer) answer(Json(), "the browser has gone");
    return;
  }
  const std::uint64_t id = next_id_++;
  Json message = {{"id", id}, {"method", method}, {"params", params.is_null() ? Json::object() : std::move(params)}};
  if (!session.empty()) message["sessionId"] = session;
  if (answer) waiting_.emplace(id, std::move(answer));
  if (!socket_->send_text(message.dump())) {
    // The reader sees the same end and reports it.
    waiting_.erase(id);
  }
}

LRESULT CALLBACK DevTools::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kInboxMessage) {
    if (auto* devtools = reinterpret_cast<DevTools*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) devtools->drain();
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

void DevTools::drain() {
  // A handler may run a modal loop that brings us here again, and may let
  // go of the last reference to us: each message is taken under the lock,
  // and we stop as soon as we are gone.
  const auto alive = alive_;
  for (;;) {
    std::optional<std::string> text;
    {
      std::lock_guard lock(inbox_->guard);
      if (inbox_->messages.empty()) return;
      text = std::move(inbox_->messages.front());
      inbox_->messages.pop_front();
    }
    if (!text) {
      closed_ = true;
      for (auto& [id, answer] : std::exchange(waiting_, {})) {
        answer(Json(), "the browser has gone");
        if (!*alive) return;
      }
      if (on_closed_) on_closed_();
      return;
    }
    Json message = Json::parse(*text, nullptr, false);
    if (!message.is_object()) continue;
    const std::string session = message.value("sessionId", "");
    if (message.contains("id")) {
      const auto found = waiting_.find(message["id"].get<std::uint64_t>());
      if (found == waiting_.end()) continue;
      Answer answer = std::move(found->second);
      waiting_.erase(found);
      const std::string error = message.contains("error") ? message["error"].value("message", "error") : "";
      answer(message.contains("result") ? message["result"] : Json::object(), error);
    } else if (message.contains("method") && on_event_) {
      on_event_(message["method"].get<std::string>(), message.value("params", Json::object()), session);
    }
    if (!*alive) return;
  }
}

}  // namespace duvovu::testing::chromium
