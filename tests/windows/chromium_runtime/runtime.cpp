// A WebView2 runtime for tests, with a real Chromium behind it: this library
// is built as EmbeddedBrowserWebView.dll and placed where the shell's loader
// looks for a runtime (a folder named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER,
// say). It implements the part of the web view's COM surface the Windows
// shell uses on top of the DevTools protocol, against Debian's headless
// Chromium on this machine's loopback. It is a test double, never shipped.
//
// The browser: each environment asks the test's browser broker (whose port
// is in kBrokerFile beside this library) for a Chromium of its own, and
// speaks to it over one WebSocket. The browser lives while the environment
// or any web view made from it does; when it ends (killed by the test, or
// crashed) every web view gets ProcessFailed with
// COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED.
//
// As Microsoft documents each member, and how it is done here:
// - Environment completion and controller creation complete later, on the
//   thread that asked, inside its message loop (never within the call). A
//   controller is a page target; its bounds are the page's viewport
//   (Emulation.setDeviceMetricsOverride, scaled for the parent window's DPI)
//   and its DefaultBackgroundColor the page's default background.
// - put_IsVisible(FALSE) minimises the target's window, so the page's
//   document.visibilityState is "hidden" and nothing renders; timers run.
// - Navigate, Reload and get_Source: Page.navigate, Page.reload and the main
//   frame's URL as the browser last reported it.
// - AddScriptToExecuteOnDocumentCreated: Page.addScriptToEvaluateOnNewDocument,
//   in the page and in every frame of another process; the id is the
//   protocol's identifier.
// - WebResourceRequested: Fetch.enable with the filters as patterns; a
//   response set by a handler is sent with Fetch.fulfillRequest, its status,
//   reason, headers (the block parsed as documented: CRLF-separated
//   "name: value" lines) and the whole stream as its body. Without a
//   response the request goes on to the network.
// - window.chrome.webview exists in every document before any other script
//   (postMessage, addEventListener and removeEventListener for "message").
//   postMessage sends the JSON text of its argument through Runtime.addBinding;
//   from the top document it raises WebMessageReceived with get_Source the
//   posting document's URL, TryGetWebMessageAsString giving a string and
//   E_INVALIDARG for anything else, get_WebMessageAsJson the JSON. Messages
//   of child frames belong to the frame's own WebMessageReceived
//   (ICoreWebView2Frame), which nobody here can subscribe to: they are logged
//   and dropped. PostWebMessageAsJson/AsString dispatch a MessageEvent whose
//   data is the parsed value or the string in the top document.
// - NavigationStarting: every top-level document request (Fetch, resource
//   type Document) raises it; a cancel fails the request as aborted and the
//   current document stays.
// - NewWindowRequested: raised when the page opens a window (Page.windowOpen,
//   the browser's pop-up blocker off as WebView2 has none). Handled without a
//   NewWindow, the new target is closed before anything loads in it.
// - The page's prefers-color-scheme follows the system's light or dark
//   setting for apps as it was when the environment was made (the browser
//   is started so; a later change of the setting is not followed).
// - ProcessFailed: COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED on
//   Inspector.targetCrashed.
//
// What the DevTools protocol cannot do as WebView2 does, kept as a setting
// and logged only: AreDevToolsEnabled (we are the developer tools),
// AreDefaultContextMenusEnabled, IsStatusBarEnabled, AreHostObjectsAllowed,
// AreDefaultScriptDialogsEnabled. Not modelled at all: the web view's own
// child window (it renders off screen), "unresponsive" reports, navigations
// that fetch nothing (about:, data:) raising NavigationStarting, deferrals,
// window.open returning null (the page briefly gets a window that closes),
// and NewWindow given by a handler.
//
// The log beside this library (kLogFile) gets one line per thing the shell
// asked or the browser did, for the tests to wait on.
#include <windows.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "devtools.hpp"
#include "encoding.hpp"
#include "shell/windows/com_support_windows.hpp"
#include "shell/windows/webview2_api_windows.hpp"
#include "test_com_objects.hpp"
#include "websocket.hpp"

using namespace duvovu::shell::webview2;
using duvovu::shell::windows::ComPtr;
using duvovu::testing::chromium::base64;
using duvovu::testing::chromium::DevTools;
using duvovu::testing::chromium::Json;
using duvovu::testing::chromium::LoopbackSocket;
using duvovu::testing::chromium::utf8;
using duvovu::testing::chromium::WebSocket;
using duvovu::testing::chromium::wide;

namespace {

constexpr const wchar_t* kLogFile = L"chromium-runtime.log";
constexpr const wchar_t* kBrokerFile = L"devtools-broker";
constexpr const char* kBinding = "__duvovuWebViewChannel";

HMODULE self_module = nullptr;

std::filesystem::path beside_self(const wchar_t* name) {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(self_module, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, length)).parent_path() / name;
}

// One line appended; opened and closed each time, so a test may read it
// while the program runs.
void log_line(const std::string& text) {
  static std::mutex guard;
  std::lock_guard lock(guard);
  HANDLE file = ::CreateFileW(beside_self(kLogFile).c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  const std::string line = text + "\n";
  DWORD written = 0;
  // The suites see the runtime only through this log: a line it cannot take
  // goes to the host's error output, so a test that waits for it says why.
  if (file == INVALID_HANDLE_VALUE ||
      !::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) || written != line.size()) {
    std::fprintf(stderr, "test runtime: log line lost (error %lu): %s", ::GetLastError(), line.c_str());
  }
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
}

wchar_t* runtime_text(std::wstring_view text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(::CoTaskMemAlloc(bytes));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text.data(), text.size() * sizeof(wchar_t));
  copy[text.size()] = L'\0';
  return copy;
}

// An out-parameter given: E_POINTER without a place for it.
template <class T, class V>
HRESULT give(T* out, V value) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<T>(value);
  return S_OK;
}
HRESULT give_text(LPWSTR* out, std::string_view text) { return give(out, runtime_text(wide(text))); }
HRESULT give_flag(BOOL* out, bool value) { return give(out, value ? TRUE : FALSE); }
// An interface handed out with a reference of its own (or null).
template <class T>
HRESULT give_reference(T** out, T* object) {
  if (object != nullptr) object->AddRef();
  return give(out, object);
}

std::string random_hex(std::size_t digits) {
  static std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < digits; ++i) text += kHex[generator() % 16];
  return text;
}

// WebView2's filter wildcard: '*' stands for any run of characters.
bool matches(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The system's light or dark setting for apps, which WebView2 pages follow
// (their PreferredColorScheme left at auto).
bool apps_are_dark() {
  DWORD light = 1;
  DWORD bytes = sizeof light;
  return ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &bytes) == ERROR_SUCCESS &&
         light == 0;
}

// Runs work on the thread that first used it (the web view's UI thread),
// from its message loop.
class UiPost {
 public:
  static UiPost& instance() {
    static UiPost post;
    return post;
  }
  void operator()(std::function<void()> work) {
    ::PostMessageW(window_, kMessage, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(work))));
  }

 private:
  static constexpr UINT kMessage = WM_APP + 8;
  UiPost() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &UiPost::procedure;
    window_class.hInstance = self_module;
    window_class.lpszClassName = L"duvovu.chromium-runtime.post";
    ::RegisterClassExW(&window_class);
    window_ = ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, self_module,
                                nullptr);
  }
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != kMessage) return ::DefWindowProcW(window, message, wparam, lparam);
    std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
    (*work)();
    return 0;
  }
  HWND window_ = nullptr;
};

// ---- COM plumbing -------------------------------------------------------------

// References counted; freed with the last one. answers() names the
// interfaces it gives besides IUnknown.
template <class Interface>
class Object : public Interface {
 public:
  HRESULT __stdcall QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || answers(iid)) {
      *object = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG __stdcall AddRef() override { return ++references_; }
  ULONG __stdcall Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Object() = default;
  virtual bool answers(REFIID iid) const = 0;

 private:
  std::atomic<ULONG> references_{1};
};

template <class T>
ComPtr<T> own(T* fresh) {
  ComPtr<T> pointer;
  pointer.reset(fresh);
  return pointer;
}

// Handlers of one event, in the order they were added.
template <class Handler>
class Handlers {
 public:
  HRESULT add(Handler* handler, EventToken* token) {
    if (handler == nullptr) return E_INVALIDARG;
    const std::int64_t id = ++last_;
    list_.emplace_back(id, ComPtr<Handler>::share(handler));
    if (token != nullptr) token->value = id;
    return S_OK;
  }
  HRESULT remove(EventToken token) {
    std::erase_if(list_, [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
  }
  // Each handler in turn; one removed meanwhile is still called this once,
  // as the runtime does.
  template <class... Args>
  void raise(Args... args) {
    std::vector<ComPtr<Handler>> now;
    for (const auto& entry : list_) now.push_back(ComPtr<Handler>::share(entry.second.get()));
    for (const auto& handler : now) handler->Invoke(args...);
  }
  void clear() { list_.clear(); }

 private:
  std::int64_t last_ = 0;
  std::vector<std::pair<std::int64_t, ComPtr<Handler>>> list_;
};

// ---- The browser ----------------------------------------------------------------

class ViewCore;

// One Chromium, asked of the broker, and the DevTools connection to it.
class Browser {
 public:
  // Blocking: for a worker thread. The DevTools connection itself is made
  // by attach(), on the UI thread.
  struct Connection {
    std::unique_ptr<LoopbackSocket> broker;
    std::unique_ptr<WebSocket> socket;
  };
  static std::expected<Connection, std::string> connect() {
    std::ifstream file(beside_self(kBrokerFile));
    unsigned port = 0;
    if (!(file >> port) || port == 0 || port > 65535) return std::unexpected("no browser broker is named beside the runtime");
    auto broker = LoopbackSocket::connect(static_cast<std::uint16_t>(port));
    if (!broker) return std::unexpected(broker.error());
    const std::string theme = apps_are_dark() ? "dark" : "light";
    log_line("colour scheme " + theme);
    if (!(*broker)->send_all("start " + theme + "\n")) return std::unexpected("the broker took no request");
    auto answer = (*broker)->receive_line();
    if (!answer) return std::unexpected("the broker started no browser");
    const auto space = answer->find(' ');
    const unsigned devtools_port = space == std::string::npos ? 0 : std::stoul(answer->substr(0, space));
    if (devtools_port == 0) return std::unexpected("the broker said: " + *answer);
    auto socket = WebSocket::open(static_cast<std::uint16_t>(devtools_port), answer->substr(space + 1));
    if (!socket) return std::unexpected(socket.error());
    return Connection{std::move(*broker), std::move(*socket)};
  }

  explicit Browser(Connection connection) : broker_(std::move(connection.broker)) {
    devtools_ = std::make_unique<DevTools>(
        std::move(connection.socket),
        [this](const std::string& method, const Json& params, const std::string& session) {
          on_event(method, params, session);
        },
        [this] { on_closed(); });
    devtools_->send("Target.setDiscoverTargets", {{"discover", true}});
  }
  ~Browser() {
    devtools_.reset();
    // The broker ends the browser once we hang up.
    broker_->shut_down();
  }

  DevTools& devtools() { return *devtools_; }
  bool gone() const { return devtools_->closed(); }

  void enrol(const std::string& session, ViewCore* view) { sessions_[session] = view; }
  void withdraw(ViewCore* view) {
    std::erase_if(sessions_, [view](const auto& entry) { return entry.second == view; });
    std::erase(views_, view);
  }
  void add_view(ViewCore* view) { views_.push_back(view); }

 private:
  void on_event(const std::string& method, const Json& params, const std::string& session);
  void on_closed();

  std::unique_ptr<LoopbackSocket> broker_;
  std::unique_ptr<DevTools> devtools_;
  std::map<std::string, ViewCore*> sessions_;  // page and frame sessions
  std::vector<ViewCore*> views_;
};

// ---- Event arguments ---------------------------------------------------------------

class ProcessFailedArgs final : public Object<ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(int kind) : kind_(kind) {}
  HRESULT __stdcall get_ProcessFailedKind(int* kind) override {
    return give(kind, kind_);
  }

 private:
  bool answers(REFIID iid) const override { return IsEqualIID(iid, kIidProcessFailedEventArgs); }
  int kind_;
};

class MessageArgs final : public Object<WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::string source, std::string json) : source_(std::move(source)), json_(std::move(json)) {}
  HRESULT __stdcall get_Source(LPWSTR* source) override {
    return give_text(source, source_);
  }
  HRESULT __stdcall get_WebMessageAsJson(LPWSTR* json) override {
    return give_text(json, json_);
  }
  HRESULT __stdcall TryGetWebMessageAsString(LPWSTR* text) override {
    if (text == nullptr) return E_POINTER;
    *text = nullptr;
    const Json value = Json::parse(json_, nullptr, false);
    if (!value.is_string()) return E_INVALIDARG;
    *text = runtime_text(wide(value.get<std::string>()));
    return S_OK;
  }

 private:
  bool answers(REFIID iid) const override { return IsEqualIID(iid, kIidWebMessageReceivedEventArgs); }
  std::string source_;
  std::string json_;
};

class NavigationArgs final : public Object<NavigationStartingEventArgs> {
 public:
  NavigationArgs(std::string uri, bool redirected) : uri_(std::move(uri)), redirected_(redirected) {}
  bool cancelled() const { return cancel_; }
  HRESULT __stdcall get_Uri(LPWSTR* uri) override {
    return give_text(uri, uri_);
  }
  HRESULT __stdcall get_IsUserInitiated(BOOL* user) override {
    return give(user, FALSE);
  }
  HRESULT __stdcall get_IsRedirected(BOOL* redirected) override {
    return give_flag(redirected, redirected_);
  }
  HRESULT __stdcall get_RequestHeaders(IUnknown** headers) override {
    if (headers != nullptr) *headers = nullptr;
    return E_NOTIMPL;
  }
  HRESULT __stdcall get_Cancel(BOOL* cancel) override {
    return give_flag(cancel, cancel_);
  }
  HRESULT __stdcall put_Cancel(BOOL cancel) override {
    cancel_ = cancel != FALSE;
    return S_OK;
  }

 private:
  bool answers(REFIID iid) const override { return IsEqualIID(iid, kIidNavigationStartingEventArgs); }
  std::string uri_;
  bool redirected_;
  bool cancel_ = false;
};

class NewWindowArgs final : public Object<NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::string uri) : uri_(std::move(uri)) {}
  bool handled() const { return handled_; }
  bool window_given() const { return static_cast<bool>(window_); }
  HRESULT __stdcall get_Uri(LPWSTR* uri) override {
    return give_text(uri, uri_);
  }
  HRESULT __stdcall put_NewWindow(WebView* window) override {
    window_ = ComPtr<WebView>::share(window);
    return S_OK;
  }
  HRESULT __stdcall get_NewWindow(WebView** window) override {
    return give_reference(window, window_.get());
  }
  HRESULT __stdcall put_Handled(BOOL handled) override {
    handled_ = handled != FALSE;
    return S_OK;
  }

 private:
  bool answers(REFIID iid) const override { return IsEqualIID(iid, kIidNewWindowRequestedEventArgs); }
  std::string uri_;
  ComPtr<WebView> window_;
  bool handled_ = false;
};

// ICoreWebView2WebResourceResponse as CreateWebResourceResponse made it. The
// runtime finds its own objects again by a private interface ID.
constexpr IID kIidOwnResponse = {0x5d1c8f1e, 0x3b7a, 0x4c55, {0x9e, 0x21, 0x6a, 0x0f, 0x42, 0x8b, 0x17, 0xc3}};

class Response final : public Object<WebResourceResponse> {
 public:
  Response(IStream* content, int status, std::wstring reason, std::wstring headers)
      : content_(ComPtr<IStream>::share(content)), status_(status), reason_(utf8(reason)), headers_(utf8(headers)) {}

  int status() const { return status_; }
  const std::string& reason() const { return reason_; }

  // "name: value" lines separated by CRLF (a bare LF is taken too).
  Json header_list() const {
    Json list = Json::array();
    std::size_t start = 0;
    while (start <= headers_.size()) {
      std::size_t end = headers_.find('\n', start);
      if (end == std::string::npos) end = headers_.size();
      std::string line = headers_.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto colon = line.find(':');
      if (colon != std::string::npos && colon > 0) {
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        list.push_back({{"name", line.substr(0, colon)}, {"value", value}});
      }
      start = end + 1;
    }
    return list;
  }

  // The stream from where it stands to its end, read once.
  std::string body() {
    std::string bytes;
    if (!content_) return bytes;
    char chunk[65536];
    for (;;) {
      ULONG read = 0;
      const HRESULT result = content_->Read(chunk, sizeof chunk, &read);
      bytes.append(chunk, read);
      if (FAILED(result) || result == S_FALSE || read == 0) break;
    }
    return bytes;
  }

 private:
  bool answers(REFIID iid) const override {
    return IsEqualIID(iid, kIidWebResourceResponse) || IsEqualIID(iid, kIidOwnResponse);
  }
  ComPtr<IStream> content_;
  int status_;
  std::string reason_;
  std::string headers_;
};

class Request final : public Object<WebResourceRequest> {
 public:
  explicit Request(std::string uri) : uri_(std::move(uri)) {}
  HRESULT __stdcall get_Uri(LPWSTR* uri) override {
    return give_text(uri, uri_);
  }

 private:
  bool answers(REFIID iid) const override { return IsEqualIID(iid, kIidWebResourceRequest); }
  std::string uri_;
};

class ResourceArgs final : public Object<WebResourceRequestedEventArgs> {
 public:
  explicit ResourceArgs(std::string uri) : request_(own(new Request(std::move(uri)))) {}
  Response* response() const { return response_; }
  HRESULT __stdcall get_Request(WebResourceRequest** request) override {
    return give_reference<WebResourceRequest>(request, request_.get());
  }
  HRESULT __stdcall get_Response(WebResourceResponse** response) override {
    return give_reference<WebResourceResponse>(response, response_);
  }
  HRESULT __stdcall put_Response(WebResourceResponse* response) override {
    Response* ours = nullptr;
    if (response != nullptr &&
        FAILED(response->QueryInterface(kIidOwnResponse, reinterpret_cast<void**>(&ours)))) {
      return E_INVALIDARG;  // not one CreateWebResourceResponse made
    }
    if (response_ != nullptr) response_->Release();
    response_ = ours;  // the reference QueryInterface gave
    return S_OK;
  }
  ~ResourceArgs() override {
    if (response_ != nullptr) response_->Release();
  }

 private:
  bool answers(REFIID iid) const override { return IsEqualIID(iid, kIidWebResourceRequestedEventArgs); }
  ComPtr<Request> request_;
  Response* response_ = nullptr;
};

// ---- One web view ---------------------------------------------------------------------

// What WebView2 keeps per web view; the COM objects (controller, web view,
// settings) are views onto it.
class ViewCore {
 public:
  ViewCore(std::shared_ptr<Browser> browser, HWND parent) : browser_(std::move(browser)), parent_(parent) {
    browser_->add_view(this);
  }
  ~ViewCore() {
    browser_->withdraw(this);
    if (!closed_) close();
  }

  // The page target made, attached and prepared; `done` gets the outcome.
  void create(std::function<void(HRESULT)> done);

  WebView* com = nullptr;  // the web view object while it lives
  Handlers<NavigationStartingEventHandler> navigation_starting;
  Handlers<WebMessageReceivedEventHandler> message_received;
  Handlers<NewWindowRequestedEventHandler> new_window_requested;
  Handlers<ProcessFailedEventHandler> process_failed;
  Handlers<WebResourceRequestedEventHandler> resource_requested;

  // Settings as the shell set them.
  std::map<std::string, bool> settings{{"IsScriptEnabled", true},
                                       {"IsWebMessageEnabled", true},
                                       {"AreDefaultScriptDialogsEnabled", true},
                                       {"IsStatusBarEnabled", true},
                                       {"AreDevToolsEnabled", true},
                                       {"AreDefaultContextMenusEnabled", true},
                                       {"AreHostObjectsAllowed", true}};
  void set(const std::string& name, bool value) {
    settings[name] = value;
    log_line("setting " + name + " " + (value ? "1" : "0"));
    if (name == "IsScriptEnabled") send("Emulation.setScriptExecutionDisabled", {{"value", !value}});
  }

  void send(const std::string& method, Json params = Json::object(), DevTools::Answer answer = {}) {
    if (closed_ || browser_->gone()) {
      if (answer) answer(Json(), "the web view is closed");
      return;
    }
    browser_->devtools().send(method, std::move(params), session_, std::move(answer));
  }

  const std::string& source() const { return source_; }
  bool closed() const { return closed_ || browser_->gone(); }

  HRESULT navigate(const std::string& uri) {
    log_line("navigate " + uri);
    send("Page.navigate", {{"url", uri}});
    return S_OK;
  }
  HRESULT reload() {
    log_line("reload");
    send("Page.reload");
    return S_OK;
  }
  void add_script(const std::string& script, ComPtr<AddScriptCompletedHandler> done) {
    scripts_.push_back(script);
    for (const auto& [frame_session, _] : frame_sessions_) {
      browser_->devtools().send("Page.addScriptToEvaluateOnNewDocument", {{"source", script}, {"runImmediately", true}},
                                frame_session);
    }
    send("Page.addScriptToEvaluateOnNewDocument", {{"source", script}},
         [done = std::make_shared<ComPtr<AddScriptCompletedHandler>>(std::move(done))](const Json& result,
                                                                                        const std::string& error) {
           if (!*done) return;
           const std::wstring id = wide(result.is_object() ? result.value("identifier", "") : "");
           (*done)->Invoke(error.empty() ? S_OK : E_FAIL, error.empty() ? id.c_str() : nullptr);
         });
  }
  void add_filter(const std::string& pattern) {
    filters_.push_back(pattern);
    enable_fetch();
  }
  // Host to page: the top document's chrome.webview "message" event.
  HRESULT post(const std::string& text, bool as_string) {
    if (!as_string && !Json::accept(text)) return E_INVALIDARG;
    log_line(std::string(as_string ? "post string " : "post json ") + text);
    send("Runtime.evaluate", {{"expression", "globalThis[" + Json(deliver_).dump() + "](" + Json(text).dump() + ", " +
                                                 (as_string ? "true" : "false") + ")"}});
    return S_OK;
  }

  // Controller side.
  bool visible = true;
  RECT bounds{};
  void put_bounds(RECT rect) {
    bounds = rect;
    const double scale = parent_ != nullptr ? ::GetDpiForWindow(parent_) / 96.0 : 1.0;
    const int width = static_cast<int>(std::lround((rect.right - rect.left) / scale));
    const int height = static_cast<int>(std::lround((rect.bottom - rect.top) / scale));
    if (width <= 0 || height <= 0) return;
    log_line("bounds " + std::to_string(width) + "x" + std::to_string(height));
    send("Emulation.setDeviceMetricsOverride",
         {{"width", width}, {"height", height}, {"deviceScaleFactor", scale}, {"mobile", false}});
  }
  void put_visible(bool shown) {
    visible = shown;
    log_line(std::string("visible ") + (shown ? "1" : "0"));
    if (window_id_ == 0 || closed()) return;
    browser_->devtools().send("Browser.setWindowBounds",
                              {{"windowId", window_id_}, {"bounds", {{"windowState", shown ? "normal" : "minimized"}}}});
  }
  Color background{0xff, 0xff, 0xff, 0xff};  // white until told
  void put_background(Color color) {
    background = color;
    char line[64];
    std::snprintf(line, sizeof line, "background a=%02x r=%02x g=%02x b=%02x", color.a, color.r, color.g, color.b);
    log_line(line);
    send("Emulation.setDefaultBackgroundColorOverride",
         {{"color", {{"r", color.r}, {"g", color.g}, {"b", color.b}, {"a", color.a / 255.0}}}});
  }
  void close() {
    if (closed_) return;
    log_line("closed");
    if (!target_.empty() && !browser_->gone()) browser_->devtools().send("Target.closeTarget", {{"targetId", target_}});
    closed_ = true;
    navigation_starting.clear();
    message_received.clear();
    new_window_requested.clear();
    process_failed.clear();
    resource_requested.clear();
  }

  // From the browser.
  void on_event(const std::string& method, const Json& params, const std::string& session);
  void on_popup(const std::string& opener, const std::string& target);
  void on_browser_gone() {
    if (closed_) return;
    log_line("browser exited");
    raise_process_failed(kBrowserProcessExited);
  }

 private:
  std::string shim() const;
  void enable_fetch();
  void prepare_frame(const std::string& frame_session, const Json& info, bool waiting);
  void on_request_paused(const Json& params);
  void serve(const std::string& request_id, const std::string& url);
  void on_binding(const Json& params, const std::string& session);
  void on_window_open(const std::string& url);
  void refuse_or_keep(const std::string& target, const std::string& url, bool refuse);
  void raise_process_failed(int kind) {
    if (com == nullptr) return;
    auto keep = ComPtr<WebView>::share(com);
    auto args = own(new ProcessFailedArgs(kind));
    process_failed.raise(com, args.get());
  }

  std::shared_ptr<Browser> browser_;
  HWND parent_;
  std::string target_;
  std::string session_;
  long long window_id_ = 0;
  bool closed_ = false;
  std::string source_ = "about:blank";
  // The function in the top document that raises its "message" event; named
  // at random, so no page relies on it.
  std::string deliver_ = "__duvovuWebViewDeliver" + random_hex(24);
  std::vector<std::string> scripts_;
  std::vector<std::string> filters_;
  // Which frame each execution context of the page session belongs to.
  std::map<long long, std::string> contexts_;
  // Sessions of frames in processes of their own, with their URLs.
  std::map<std::string, std::string> frame_sessions_;
  // Window openings: the decision and the new target arrive in either order.
  std::deque<std::pair<std::string, bool>> decisions_;
  std::deque<std::string> popups_;
};

void Browser::on_event(const std::string& method, const Json& params, const std::string& session) {
  if (method == "Target.targetCreated") {
    const Json& info = params["targetInfo"];
    if (info.value("type", "") != "page" || !info.contains("openerId")) return;
    const std::string opener = info["openerId"].get<std::string>();
    for (ViewCore* view : std::vector(views_)) view->on_popup(opener, info["targetId"].get<std::string>());
    return;
  }
  const auto found = sessions_.find(session);
  if (found != sessions_.end()) {
    ViewCore* view = found->second;
    if (method == "Target.attachedToTarget") enrol(params["sessionId"].get<std::string>(), view);
    if (method == "Target.detachedFromTarget") sessions_.erase(params.value("sessionId", ""));
    view->on_event(method, params, session);
  }
}

void Browser::on_closed() {
  for (ViewCore* view : std::vector(views_)) view->on_browser_gone();
}

std::string ViewCore::shim() const {
  // window.chrome.webview as WebView2 gives it: postMessage takes anything
  // JSON can carry; "message" events come only from the host.
  std::string script = R"JS((() => {
  "use strict";
  if (window.chrome && window.chrome.webview) return;
  const binding = globalThis[@BINDING@];
  if (typeof binding !== "function") return;
  try { delete globalThis[@BINDING@]; } catch (_) {}
  const post = (text) => binding.call(globalThis, text);
  const events = new EventTarget();
  const webview = {
    postMessage(message) {
      const json = JSON.stringify(message);
      if (json === undefined) throw new TypeError("The message cannot be sent as JSON.");
      post(json);
    },
    addEventListener: (type, listener, options) => events.addEventListener(type, listener, options),
    removeEventListener: (type, listener, options) => events.removeEventListener(type, listener, options),
  };
  if (!window.chrome) Object.defineProperty(window, "chrome", { value: {}, writable: true, configurable: true });
  Object.defineProperty(window.chrome, "webview", { value: webview, enumerable: true });
  Object.defineProperty(globalThis, @DELIVER@, {
    value: (text, asString) => { events.dispatchEvent(new MessageEvent("message", { data: asString ? text : JSON.parse(text) })); },
  });
})();
)JS";
  auto fill = [&script](std::string_view marker, const std::string& text) {
    for (auto at = script.find(marker); at != std::string::npos; at = script.find(marker, at + text.size())) {
      script.replace(at, marker.size(), text);
    }
  };
  fill("@BINDING@", Json(kBinding).dump());
  fill("@DELIVER@", Json(deliver_).dump());
  return script;
}

void ViewCore::enable_fetch() {
  Json patterns = Json::array({{{"urlPattern", "*"}, {"resourceType", "Document"}}});
  for (const auto& filter : filters_) patterns.push_back({{"urlPattern", filter}});
  send("Fetch.enable", {{"patterns", patterns}});
}

void ViewCore::create(std::function<void(HRESULT)> done) {
  auto fail = [done](const std::string& what, const std::string& error) {
    log_line("controller failed: " + what + ": " + error);
    done(E_FAIL);
  };
  DevTools& devtools = browser_->devtools();
  devtools.send("Target.createTarget", {{"url", "about:blank"}}, {}, [this, done, fail](const Json& made, const std::string& error) {
    if (!error.empty()) return fail("Target.createTarget", error);
    target_ = made.value("targetId", "");
    browser_->devtools().send(
        "Target.attachToTarget", {{"targetId", target_}, {"flatten", true}}, {},
        [this, done, fail](const Json& attached, const std::string& error) {
          if (!error.empty()) return fail("Target.attachToTarget", error);
          session_ = attached.value("sessionId", "");
          browser_->enrol(session_, this);
          send("Page.enable");
          send("Runtime.enable");
          send("Runtime.addBinding", {{"name", kBinding}});
          send("Page.addScriptToEvaluateOnNewDocument", {{"source", shim()}});
          send("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}});
          enable_fetch();
          browser_->devtools().send(
              "Browser.getWindowForTarget", {{"targetId", target_}}, {},
              [this, done, fail](const Json& window, const std::string& error) {
                if (!error.empty()) return fail("Browser.getWindowForTarget", error);
                window_id_ = window.value("windowId", 0LL);
                done(S_OK);
              });
        });
  });
}

void ViewCore::on_event(const std::string& method, const Json& params, const std::string& session) {
  if (closed_) return;
  const bool own_session = session == session_;
  if (method == "Runtime.bindingCalled") return on_binding(params, session);
  if (method == "Target.attachedToTarget") {
    return prepare_frame(params["sessionId"].get<std::string>(), params["targetInfo"],
                         params.value("waitingForDebugger", false));
  }
  if (method == "Target.detachedFromTarget") {
    frame_sessions_.erase(params.value("sessionId", ""));
    return;
  }
  if (!own_session) {
    if (method == "Page.frameNavigated" && !params["frame"].contains("parentId")) {
      frame_sessions_[session] = params["frame"].value("url", "");
    }
    return;
  }
  if (method == "Fetch.requestPaused") return on_request_paused(params);
  if (method == "Page.frameNavigated") {
    const Json& frame = params["frame"];
    if (frame.contains("parentId")) return;
    source_ = frame.value("url", "") + frame.value("urlFragment", "");
    log_line("navigated " + source_);
  } else if (method == "Page.navigatedWithinDocument") {
    if (params.value("frameId", "") == target_) source_ = params.value("url", source_);
  } else if (method == "Runtime.executionContextCreated") {
    const Json& context = params["context"];
    contexts_[context.value("id", 0LL)] = context.contains("auxData") ? context["auxData"].value("frameId", "") : "";
  } else if (method == "Runtime.executionContextDestroyed") {
    contexts_.erase(params.value("executionContextId", 0LL));
  } else if (method == "Runtime.executionContextsCleared") {
    contexts_.clear();
  } else if (method == "Inspector.targetCrashed") {
    log_line("renderer exited");
    raise_process_failed(kRenderProcessExited);
  } else if (method == "Page.windowOpen") {
    on_window_open(params.value("url", ""));
  }
}

// A frame in a process of its own: it gets window.chrome.webview and the
// documents' scripts as the page does, then runs.
void ViewCore::prepare_frame(const std::string& frame_session, const Json& info, bool waiting) {
  DevTools& devtools = browser_->devtools();
  if (info.value("type", "") == "iframe") {
    frame_sessions_[frame_session] = info.value("url", "");
    devtools.send("Page.enable", Json::object(), frame_session);
    devtools.send("Runtime.enable", Json::object(), frame_session);
    devtools.send("Runtime.addBinding", {{"name", kBinding}}, frame_session);
    devtools.send("Page.addScriptToEvaluateOnNewDocument", {{"source", shim()}, {"runImmediately", true}}, frame_session);
    for (const auto& script : scripts_) {
      devtools.send("Page.addScriptToEvaluateOnNewDocument", {{"source", script}, {"runImmediately", true}},
                    frame_session);
    }
    devtools.send("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}},
                  frame_session);
  }
  if (waiting) devtools.send("Runtime.runIfWaitingForDebugger", Json::object(), frame_session);
}

void ViewCore::on_binding(const Json& params, const std::string& session) {
  if (params.value("name", "") != kBinding) return;
  const std::string payload = params.value("payload", "");
  std::string frame;
  if (session == session_) {
    const auto found = contexts_.find(params.value("executionContextId", 0LL));
    frame = found != contexts_.end() ? found->second : "";
  }
  if (session != session_ || frame != target_) {
    // The frame's own WebMessageReceived, which has no handlers here.
    const auto url = frame_sessions_.find(session);
    log_line("frame message dropped from " + (url != frame_sessions_.end() ? url->second : "a child frame"));
    return;
  }
  if (!settings["IsWebMessageEnabled"] || com == nullptr) return;
  log_line("message from " + source_);
  auto keep = ComPtr<WebView>::share(com);
  auto args = own(new MessageArgs(source_, payload));
  message_received.raise(com, args.get());
}

void ViewCore::on_request_paused(const Json& params) {
  const std::string id = params.value("requestId", "");
  const std::string url = params["request"].value("url", "");
  const bool top_document = params.value("resourceType", "") == "Document" && params.value("frameId", "") == target_;
  if (top_document && com != nullptr) {
    auto keep = ComPtr<WebView>::share(com);
    auto args = own(new NavigationArgs(url, params.contains("redirectedRequestId")));
    navigation_starting.raise(com, args.get());
    if (closed_) return;
    if (args->cancelled()) {
      log_line("navigation cancelled " + url);
      send("Fetch.failRequest", {{"requestId", id}, {"errorReason", "Aborted"}});
      return;
    }
  }
  const bool filtered = std::any_of(filters_.begin(), filters_.end(), [&url](const std::string& f) { return matches(f, url); });
  if (filtered) return serve(id, url);
  log_line("passed " + url);
  send("Fetch.continueRequest", {{"requestId", id}});
}

void ViewCore::serve(const std::string& request_id, const std::string& url) {
  if (com == nullptr) return;
  auto keep = ComPtr<WebView>::share(com);
  auto args = own(new ResourceArgs(url));
  resource_requested.raise(com, args.get());
  if (closed_) return;
  Response* response = args->response();
  if (response == nullptr) {
    log_line("passed " + url);
    send("Fetch.continueRequest", {{"requestId", request_id}});
    return;
  }
  Json fulfil = {{"requestId", request_id},
                 {"responseCode", response->status()},
                 {"responseHeaders", response->header_list()},
                 {"body", base64(response->body())}};
  if (!response->reason().empty()) fulfil["responsePhrase"] = response->reason();
  log_line("served " + url + " " + std::to_string(response->status()));
  send("Fetch.fulfillRequest", fulfil, [url](const Json&, const std::string& error) {
    if (!error.empty()) log_line("serving failed " + url + ": " + error);
  });
}

void ViewCore::on_window_open(const std::string& url) {
  bool refuse = false;
  if (com != nullptr) {
    auto keep = ComPtr<WebView>::share(com);
    auto args = own(new NewWindowArgs(url));
    new_window_requested.raise(com, args.get());
    refuse = args->handled() && !args->window_given();
  }
  if (!popups_.empty()) {
    const std::string target = popups_.front();
    popups_.pop_front();
    refuse_or_keep(target, url, refuse);
  } else {
    decisions_.emplace_back(url, refuse);
  }
}

void ViewCore::on_popup(const std::string& opener, const std::string& target) {
  if (opener != target_) return;
  if (!decisions_.empty()) {
    const auto [url, refuse] = decisions_.front();
    decisions_.pop_front();
    refuse_or_keep(target, url, refuse);
  } else {
    popups_.push_back(target);
  }
}

void ViewCore::refuse_or_keep(const std::string& target, const std::string& url, bool refuse) {
  if (!refuse) {
    log_line("new window opened " + url);
    return;
  }
  log_line("new window refused " + url);
  browser_->devtools().send("Target.closeTarget", {{"targetId", target}});
}

// ---- COM objects ---------------------------------------------------------------------

class SettingsObject final : public Object<Settings> {
 public:
  explicit SettingsObject(std::shared_ptr<ViewCore> core) : core_(std::move(core)) {}

#define DUVOVU_SETTING(name)                                  \
  HRESULT __stdcall get_##name(BOOL* value) override {        \
    return give_flag(value, core_->settings[#name]);          \
  }                                                           \
  HRESULT __stdcall put_##name(BOOL value) override {         \
    core_->set(#name, value != FALSE);                        \
    return S_OK;                                              \
  }
  DUVOVU_SETTING(IsScriptEnabled)
  DUVOVU_SETTING(IsWebMessageEnabled)
  DUVOVU_SETTING(AreDefaultScriptDialogsEnabled)
  DUVOVU_SETTING(IsStatusBarEnabled)
  DUVOVU_SETTING(AreDevToolsEnabled)
  DUVOVU_SETTING(AreDefaultContextMenusEnabled)
  DUVOVU_SETTING(AreHostObjectsAllowed)
#undef DUVOVU_SETTING

 private:
  bool answers(REFIID iid) const override { return IsEqualIID(iid, kIidSettings); }
  std::shared_ptr<ViewCore> core_;
};

class WebViewObject final : public Object<duvovu::testing::WebViewDefaults<E_NOTIMPL>> {
 public:
  explicit WebViewObject(std::shared_ptr<ViewCore> core) : core_(std::move(core)) { core_->com = this; }
  ~WebViewObject() override { core_->com = nullptr; }

  HRESULT __stdcall get_Settings(Settings** settings) override {
    if (settings == nullptr) return E_POINTER;
    *settings = new SettingsObject(core_);
    return S_OK;
  }
  HRESULT __stdcall get_Source(LPWSTR* uri) override {
    return give_text(uri, core_->source());
  }
  HRESULT __stdcall Navigate(LPCWSTR uri) override {
    if (uri == nullptr) return E_INVALIDARG;
    return gone() ? kGone : core_->navigate(utf8(uri));
  }
  HRESULT __stdcall Reload() override { return gone() ? kGone : core_->reload(); }
  HRESULT __stdcall AddScriptToExecuteOnDocumentCreated(LPCWSTR script, AddScriptCompletedHandler* handler) override {
    if (script == nullptr) return E_INVALIDARG;
    if (gone()) return kGone;
    core_->add_script(utf8(script), ComPtr<AddScriptCompletedHandler>::share(handler));
    return S_OK;
  }
  HRESULT __stdcall RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    if (id == nullptr) return E_INVALIDARG;
    core_->send("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", utf8(id)}});
    return S_OK;
  }
  HRESULT __stdcall PostWebMessageAsJson(LPCWSTR json) override {
    if (json == nullptr) return E_INVALIDARG;
    return gone() ? kGone : core_->post(utf8(json), false);
  }
  HRESULT __stdcall PostWebMessageAsString(LPCWSTR text) override {
    if (text == nullptr) return E_INVALIDARG;
    return gone() ? kGone : core_->post(utf8(text), true);
  }
  HRESULT __stdcall AddWebResourceRequestedFilter(LPCWSTR uri, int) override {
    if (uri == nullptr) return E_INVALIDARG;
    log_line("filter " + utf8(uri));
    core_->add_filter(utf8(uri));
    return S_OK;
  }

#define DUVOVU_EVENT(name, list, handler_type)                                            \
  HRESULT __stdcall add_##name(handler_type* handler, EventToken* token) override {       \
    return core_->list.add(handler, token);                                               \
  }                                                                                       \
  HRESULT __stdcall remove_##name(EventToken token) override { return core_->list.remove(token); }
  DUVOVU_EVENT(NavigationStarting, navigation_starting, NavigationStartingEventHandler)
  DUVOVU_EVENT(WebMessageReceived, message_received, WebMessageReceivedEventHandler)
  DUVOVU_EVENT(NewWindowRequested, new_window_requested, NewWindowRequestedEventHandler)
  DUVOVU_EVENT(ProcessFailed, process_failed, ProcessFailedEventHandler)
  DUVOVU_EVENT(WebResourceRequested, resource_requested, WebResourceRequestedEventHandler)
#undef DUVOVU_EVENT

 private:
  // What a closed web view's members answer.
  static constexpr HRESULT kGone = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  bool gone() const { return core_->closed(); }
  bool answers(REFIID iid) const override { return IsEqualIID(iid, kIidWebView); }
  std::shared_ptr<ViewCore> core_;
};

class ControllerObject final : public Object<duvovu::testing::ControllerDefaults<S_OK>> {
 public:
  ControllerObject(std::shared_ptr<ViewCore> core) : core_(core), view_(own(new WebViewObject(core))) {}
  ~ControllerObject() override { core_->close(); }

  HRESULT __stdcall get_IsVisible(BOOL* visible) override {
    return give_flag(visible, core_->visible);
  }
  HRESULT __stdcall put_IsVisible(BOOL visible) override {
    core_->put_visible(visible != FALSE);
    return S_OK;
  }
  HRESULT __stdcall get_Bounds(RECT* bounds) override {
    return give(bounds, core_->bounds);
  }
  HRESULT __stdcall put_Bounds(RECT bounds) override {
    core_->put_bounds(bounds);
    return S_OK;
  }
  HRESULT __stdcall get_ZoomFactor(double* factor) override {
    return give(factor, 1.0);
  }
  HRESULT __stdcall SetBoundsAndZoomFactor(RECT bounds, double) override { return put_Bounds(bounds); }
  HRESULT __stdcall MoveFocus(int) override {
    log_line("focus");
    return S_OK;
  }
  HRESULT __stdcall Close() override {
    core_->close();
    return S_OK;
  }
  HRESULT __stdcall get_CoreWebView2(WebView** view) override {
    return give_reference<WebView>(view, view_.get());
  }
  HRESULT __stdcall get_DefaultBackgroundColor(Color* color) override {
    return give(color, core_->background);
  }
  HRESULT __stdcall put_DefaultBackgroundColor(Color color) override {
    core_->put_background(color);
    return S_OK;
  }

 private:
  bool answers(REFIID iid) const override { return IsEqualIID(iid, kIidController) || IsEqualIID(iid, kIidController2); }
  std::shared_ptr<ViewCore> core_;
  ComPtr<WebViewObject> view_;
};

class EnvironmentObject final : public Object<Environment> {
 public:
  explicit EnvironmentObject(std::shared_ptr<Browser> browser) : browser_(std::move(browser)) {}

  HRESULT __stdcall CreateCoreWebView2Controller(HWND parent, ControllerCompletedHandler* handler) override {
    if (handler == nullptr) return E_POINTER;
    log_line("controller");
    auto done = ComPtr<ControllerCompletedHandler>::share(handler);
    if (browser_->gone()) {
      UiPost::instance()([done = std::make_shared<decltype(done)>(std::move(done))] {
        (*done)->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), nullptr);
      });
      return S_OK;
    }
    auto core = std::make_shared<ViewCore>(browser_, parent);
    auto shared_done = std::make_shared<decltype(done)>(std::move(done));
    core->create([core, parent, shared_done](HRESULT result) mutable {
      if (FAILED(result)) {
        (*shared_done)->Invoke(result, nullptr);
        return;
      }
      auto controller = own(new ControllerObject(core));
      RECT client{};
      if (parent != nullptr && ::GetClientRect(parent, &client)) core->put_bounds(client);
      (*shared_done)->Invoke(S_OK, controller.get());
      core.reset();  // the controller holds it from now on
    });
    return S_OK;
  }

  HRESULT __stdcall CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                              WebResourceResponse** response) override {
    if (response == nullptr) return E_POINTER;
    *response = new Response(content, status, reason != nullptr ? reason : L"", headers != nullptr ? headers : L"");
    return S_OK;
  }

 private:
  bool answers(REFIID iid) const override { return IsEqualIID(iid, kIidEnvironment); }
  std::shared_ptr<Browser> browser_;
};

HRESULT start_environment(LPCWSTR user_data, EnvironmentCompletedHandler* handler) {
  if (handler == nullptr) return E_POINTER;
  log_line("environment " + utf8(user_data != nullptr ? user_data : L""));
  UiPost& post = UiPost::instance();  // made on this, the calling thread
  auto done = std::make_shared<ComPtr<EnvironmentCompletedHandler>>(ComPtr<EnvironmentCompletedHandler>::share(handler));
  std::thread([&post, done] {
    auto connection = Browser::connect();
    auto shared = std::make_shared<decltype(connection)>(std::move(connection));
    post([done, shared] {
      if (!*shared) {
        log_line("environment failed: " + shared->error());
        (*done)->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
        return;
      }
      auto browser = std::make_shared<Browser>(std::move(**shared));
      auto environment = own(new EnvironmentObject(browser));
      (*done)->Invoke(S_OK, environment.get());
    });
  }).detach();
  return S_OK;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    self_module = module;
    // Threads of ours may outlive a FreeLibrary: stay loaded.
    HMODULE pinned = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<LPCWSTR>(&DllMain), &pinned);
    log_line("loaded");
  }
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT __stdcall CreateWebViewEnvironmentWithOptionsInternal(
    bool, int, LPCWSTR user_data, IUnknown*, EnvironmentCompletedHandler* handler) {
  return start_environment(user_data, handler);
}
