// The web view's page host against small fake WebView2 objects of our own:
// what it serves for the page's origin, which navigations it lets through,
// and how it takes and answers the page's messages.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/win32_helpers_windows.hpp"
#include "shell/windows/page_host_windows.hpp"
#include "test_com_objects.hpp"

namespace duvovu::shell::windows {
namespace {

using namespace webview2;
using platform::windows::to_utf8;
using platform::windows::to_wide;

// ---- Fakes --------------------------------------------------------------------

#define NOT_CALLED(name, ...) \
  HRESULT __stdcall name(__VA_ARGS__) override { return E_NOTIMPL; }

// The fakes are fixture members or locals whose addresses are passed to the host, so a scope ends
// their lives and not the reference count. The host must have let go of them by then.
template <class Interface>
using Fake = duvovu::testing::TestOwned<Interface>;

// A string as the runtime hands it out: ours to free with CoTaskMemFree.
wchar_t* runtime_text(std::string_view utf8) {
  const std::wstring wide = to_wide(utf8).value();
  // The size is counted in wchar_t and one more is added for the terminator: "OK" takes 3 units,
  // which is 6 bytes on Windows.
  auto* copy = static_cast<wchar_t*>(::CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
  // The range runs one past the text so that the terminating null from c_str() is copied too;
  // CoTaskMemAlloc does not clear its memory.
  std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, copy);
  return copy;
}

// A null pointer reads as an empty string, so a recorded value does not tell null from empty.
std::string utf8(const wchar_t* text) { return text == nullptr ? std::string() : to_utf8(text).value(); }

// Follows the COM rule for out parameters: the receiver gets a reference of its own and releases
// it. Callers spell out Interface, as in hand_out<Settings>(&settings, out), because deduction
// from a FakeSettings* and a Settings** would give two different types.
template <class Interface>
HRESULT hand_out(Interface* object, Interface** out) {
  object->AddRef();
  *out = object;
  return S_OK;
}

// Accepts just the five settings the host is expected to put and records them. Any other getter or
// setter answers E_NOTIMPL, so a host that starts using one gets a failure back instead of a
// silent success; add an override here when that is intended.
class FakeSettings final : public Fake<Settings> {
 public:
  // Holds only what was really put. A test that compares the whole map therefore notices a missing
  // setting as well as a wrong value.
  std::map<std::string, BOOL> values;
  NOT_CALLED(get_IsScriptEnabled, BOOL*)
  NOT_CALLED(put_IsScriptEnabled, BOOL)
  NOT_CALLED(get_IsWebMessageEnabled, BOOL*)
  HRESULT __stdcall put_IsWebMessageEnabled(BOOL on) override { return set("IsWebMessageEnabled", on); }
  NOT_CALLED(get_AreDefaultScriptDialogsEnabled, BOOL*)
  NOT_CALLED(put_AreDefaultScriptDialogsEnabled, BOOL)
  NOT_CALLED(get_IsStatusBarEnabled, BOOL*)
  HRESULT __stdcall put_IsStatusBarEnabled(BOOL on) override { return set("IsStatusBarEnabled", on); }
  NOT_CALLED(get_AreDevToolsEnabled, BOOL*)
  HRESULT __stdcall put_AreDevToolsEnabled(BOOL on) override { return set("AreDevToolsEnabled", on); }
  NOT_CALLED(get_AreDefaultContextMenusEnabled, BOOL*)
  HRESULT __stdcall put_AreDefaultContextMenusEnabled(BOOL on) override {
    return set("AreDefaultContextMenusEnabled", on);
  }
  NOT_CALLED(get_AreHostObjectsAllowed, BOOL*)
  HRESULT __stdcall put_AreHostObjectsAllowed(BOOL on) override { return set("AreHostObjectsAllowed", on); }

 private:
  HRESULT set(const char* name, BOOL on) {
    values[name] = on;
    return S_OK;
  }
};

// Methods the page host never calls answer E_NOTIMPL.
class FakeWebView final : public Fake<duvovu::testing::WebViewDefaults<E_NOTIMPL>> {
 public:
  FakeSettings settings;
  // What the view itself says it shows. It is separate from the source carried by a message's
  // arguments, and tests set the two apart to see which one the host used.
  std::string source = "http://duvovu.localhost/index.html";
  std::string filter;
  // Starts at -1 to mean that no filter was added, since zero is itself a resource context in
  // WebView2.
  int filter_context = -1;
  // The handlers the host registered, one slot for each event. Tests play the runtime by calling
  // Invoke on them. Removing a handler does not empty its slot, which lets a test deliver an event
  // after the host has gone.
  ComPtr<WebResourceRequestedEventHandler> on_resource;
  ComPtr<WebMessageReceivedEventHandler> on_message;
  ComPtr<NavigationStartingEventHandler> on_navigation;
  ComPtr<NewWindowRequestedEventHandler> on_new_window;
  ComPtr<ProcessFailedEventHandler> on_process_failed;
  std::string script;
  // Kept and not called, so the test decides when the script counts as added and with which
  // result.
  ComPtr<AddScriptCompletedHandler> script_added;
  std::vector<std::string> navigations;
  std::vector<std::string> posted;
  int reloads = 0;
  // One count shared by all the remove methods; the tokens given back are not compared with those
  // handed out.
  int handlers_removed = 0;

  HRESULT __stdcall get_Settings(Settings** out) override { return hand_out<Settings>(&settings, out); }
  HRESULT __stdcall get_Source(LPWSTR* uri) override {
    *uri = runtime_text(source);
    return S_OK;
  }
  HRESULT __stdcall Navigate(LPCWSTR uri) override {
    navigations.push_back(utf8(uri));
    return S_OK;
  }
  HRESULT __stdcall add_NavigationStarting(NavigationStartingEventHandler* h, EventToken* t) override {
    return keep(on_navigation, h, t);
  }
  HRESULT __stdcall remove_NavigationStarting(EventToken) override { return removed(); }
  HRESULT __stdcall add_ProcessFailed(ProcessFailedEventHandler* h, EventToken* t) override {
    return keep(on_process_failed, h, t);
  }
  HRESULT __stdcall remove_ProcessFailed(EventToken) override { return removed(); }
  // Returns success for the request alone. The outcome arrives later through the handler, as with
  // the real asynchronous call, and the tests use the gap to check that nothing has been loaded
  // yet.
  HRESULT __stdcall AddScriptToExecuteOnDocumentCreated(LPCWSTR text, AddScriptCompletedHandler* h) override {
    script = utf8(text);
    script_added = ComPtr<AddScriptCompletedHandler>::share(h);
    return S_OK;
  }
  HRESULT __stdcall Reload() override {
    ++reloads;
    return S_OK;
  }
  HRESULT __stdcall PostWebMessageAsJson(LPCWSTR json) override {
    posted.push_back(utf8(json));
    return S_OK;
  }
  HRESULT __stdcall add_WebMessageReceived(WebMessageReceivedEventHandler* h, EventToken* t) override {
    return keep(on_message, h, t);
  }
  HRESULT __stdcall remove_WebMessageReceived(EventToken) override { return removed(); }
  HRESULT __stdcall add_NewWindowRequested(NewWindowRequestedEventHandler* h, EventToken* t) override {
    return keep(on_new_window, h, t);
  }
  HRESULT __stdcall remove_NewWindowRequested(EventToken) override { return removed(); }
  HRESULT __stdcall add_WebResourceRequested(WebResourceRequestedEventHandler* h, EventToken* t) override {
    return keep(on_resource, h, t);
  }
  HRESULT __stdcall remove_WebResourceRequested(EventToken) override { return removed(); }
  HRESULT __stdcall AddWebResourceRequestedFilter(LPCWSTR uri, int context) override {
    filter = utf8(uri);
    filter_context = context;
    return S_OK;
  }

 private:
  // Stores the handler in its event's slot and hands out a token. A second registration for the
  // same event replaces the first, so when another host is attached to this view, events go to the
  // newer one.
  template <class Handler>
  HRESULT keep(ComPtr<Handler>& slot, Handler* handler, EventToken* token) {
    slot = ComPtr<Handler>::share(handler);
    // Tokens count up from 1 across all events of this view, so no two registrations share one and
    // zero is never handed out.
    token->value = ++tokens_;
    return S_OK;
  }
  // Only counts. Leaving the slots alone also matters when one host replaces another: the old
  // host's removals cannot drop the new host's handlers.
  HRESULT removed() {
    ++handlers_removed;
    return S_OK;
  }
  std::int64_t tokens_ = 0;
};

// What CreateWebResourceResponse was asked to make.
struct MadeResponse {
  int status = 0;
  std::string reason;
  std::string headers;
  std::string body;
};

class FakeEnvironment final : public Fake<Environment> {
 public:
  std::vector<MadeResponse> made;
  // One object stands for all responses, as its identity is of no interest; what distinguishes
  // them is kept in `made`.
  Fake<WebResourceResponse> response;

  NOT_CALLED(CreateCoreWebView2Controller, HWND, ControllerCompletedHandler*)
  HRESULT __stdcall CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                              WebResourceResponse** out) override {
    MadeResponse response_made{status, utf8(reason), utf8(headers), {}};
    char buffer[4096];
    ULONG count = 0;
    // Drains the stream in pieces of up to 4096 bytes. Reaching the end can still be a success
    // code, so the zero count is what stops the loop: the 16 bytes "bytes of /app.js" come in the
    // first read and the second finds none. A null stream leaves the body empty.
    while (content != nullptr && SUCCEEDED(content->Read(buffer, sizeof buffer, &count)) && count > 0) {
      response_made.body.append(buffer, count);
    }
    made.push_back(std::move(response_made));
    return hand_out<WebResourceResponse>(&response, out);
  }
};

class FakeRequest final : public Fake<WebResourceRequest> {
 public:
  std::string uri;
  HRESULT __stdcall get_Uri(LPWSTR* out) override {
    *out = runtime_text(uri);
    return S_OK;
  }
};

class FakeResourceArgs final : public Fake<WebResourceRequestedEventArgs> {
 public:
  FakeRequest request;
  // Null until the host answers, which is how a request the host leaves alone is recognised. No
  // reference is taken here: the pointer is only compared with null, and the response belongs to
  // the fixture's environment.
  WebResourceResponse* response = nullptr;
  HRESULT __stdcall get_Request(WebResourceRequest** out) override { return hand_out<WebResourceRequest>(&request, out); }
  NOT_CALLED(get_Response, WebResourceResponse**)
  HRESULT __stdcall put_Response(WebResourceResponse* given) override {
    response = given;
    return S_OK;
  }
};

class FakeMessageArgs final : public Fake<WebMessageReceivedEventArgs> {
 public:
  std::string source;
  std::optional<std::string> text;  // nothing: the page posted something other than a string
  HRESULT __stdcall get_Source(LPWSTR* out) override {
    *out = runtime_text(source);
    return S_OK;
  }
  NOT_CALLED(get_WebMessageAsJson, LPWSTR*)
  HRESULT __stdcall TryGetWebMessageAsString(LPWSTR* out) override {
    *out = nullptr;
    // Stands for the real method's answer to a message that is not a string. The out pointer has
    // been set to null before this, so the host has nothing to free.
    if (!text) return E_INVALIDARG;
    *out = runtime_text(*text);
    return S_OK;
  }
};

class FakeNavigationArgs final : public Fake<NavigationStartingEventArgs> {
 public:
  std::string uri;
  // A navigation goes ahead unless the host puts TRUE here, so FALSE afterwards means it was let
  // through.
  BOOL cancel = FALSE;
  HRESULT __stdcall get_Uri(LPWSTR* out) override {
    *out = runtime_text(uri);
    return S_OK;
  }
  NOT_CALLED(get_IsUserInitiated, BOOL*)
  NOT_CALLED(get_IsRedirected, BOOL*)
  NOT_CALLED(get_RequestHeaders, IUnknown**)
  NOT_CALLED(get_Cancel, BOOL*)
  HRESULT __stdcall put_Cancel(BOOL value) override {
    cancel = value;
    return S_OK;
  }
};

class FakeNewWindowArgs final : public Fake<NewWindowRequestedEventArgs> {
 public:
  // In WebView2 a request left unhandled opens a window of its own, so blocking one needs this set
  // to TRUE. Supplying a view through put_NewWindow would fail here.
  BOOL handled = FALSE;
  NOT_CALLED(get_Uri, LPWSTR*)
  NOT_CALLED(put_NewWindow, WebView*)
  NOT_CALLED(get_NewWindow, WebView**)
  HRESULT __stdcall put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
};

class FakeProcessArgs final : public Fake<ProcessFailedEventArgs> {
 public:
  int kind = 0;
  HRESULT __stdcall get_ProcessFailedKind(int* out) override {
    *out = kind;
    return S_OK;
  }
};

// ---- The page host on those fakes ---------------------------------------------

// The nine page files, as the embedded page would give them.
const std::map<std::string, std::string> kPageFiles = {
    {"/index.html", "text/html; charset=utf-8"}, {"/app.js", "text/javascript; charset=utf-8"},
    {"/native.js", "text/javascript; charset=utf-8"}, {"/style.css", "text/css; charset=utf-8"},
    {"/theme.css", "text/css; charset=utf-8"}, {"/build.json", "application/json"},
    {"/heading.woff2", "font/woff2"}, {"/body.woff2", "font/woff2"}, {"/corvanta-mark.png", "image/png"},
};

// The lookup is exact and case-sensitive, so "/INDEX.HTML" and "/index.html/" find nothing and
// yield a default PageResponse. The body names its path, which shows at once if the wrong file was
// served.
PageResponse fake_page_file(std::string_view path) {
  auto found = kPageFiles.find(std::string(path));
  if (found == kPageFiles.end()) return {};
  return {200, "OK", found->second, "bytes of " + found->first};
}

// Compared as one string, so the order of the headers, the CRLF between them and the absence of
// one at the end all count. A header added to the host's responses has to be added here in the
// same place.
std::string expected_headers(const std::string& mime) {
  return "Content-Type: " + mime + "\r\nContent-Security-Policy: " + std::string(kContentSecurityPolicy) +
         "\r\nX-Content-Type-Options: nosniff\r\nCache-Control: no-store";
}

// Attaches a host to the fakes before a test and records what it passes on: calls from the page in
// `calls`, and reports that the page is lost in `lost`. Tests drive it from the runtime's side,
// through the view's handler slots, and from the gateway's side, through answer().
class PageHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto attached = PageHost::attach(
        environment, view, fake_page_file, [this](PageCall call) { calls.push_back(std::move(call)); },
        [this] { ++lost; });
    ASSERT_TRUE(attached) << attached.error();
    // When a test calls SetUp again, the new host has already registered by now, and this
    // assignment destroys the old one. That order works because the view keeps the newer handlers
    // when the old host removes its own.
    host = std::move(*attached);
  }

  // Asks for `uri` as the runtime would; what was made, or nothing.
  std::optional<MadeResponse> request(const std::string& uri) {
    FakeResourceArgs args;
    args.request.uri = uri;
    const std::size_t before = environment.made.size();
    EXPECT_EQ(view.on_resource->Invoke(&view, &args), S_OK);
    if (args.response == nullptr) return std::nullopt;
    // An answered request makes exactly one response. The check also ensures that the entry
    // returned below belongs to this request and not to an earlier one.
    EXPECT_EQ(environment.made.size(), before + 1);
    return environment.made.back();
  }

  // Delivers a message as the runtime would, with `source` as the sender in its arguments;
  // view.source stays as it was. Without `text` the message is one that was not a string.
  void post(const std::string& source, std::optional<std::string> text) {
    FakeMessageArgs args;
    args.source = source;
    args.text = std::move(text);
    EXPECT_EQ(view.on_message->Invoke(&view, &args), S_OK);
  }

  // Null JSON when nothing was posted, so a comparison fails cleanly where back() on an empty
  // vector would be undefined.
  Json last_answer() const { return view.posted.empty() ? Json() : Json::parse(view.posted.back()); }

  FakeEnvironment environment;
  FakeWebView view;
  std::vector<PageCall> calls;
  int lost = 0;
  // Declared last and so destroyed first: the host removes its handlers from the view as it goes,
  // and its callbacks write to `calls` and `lost`.
  std::unique_ptr<PageHost> host;
};

TEST_F(PageHostTest, SetsUpTheViewAndLoadsThePageOnceTheScriptIsIn) {
  const std::map<std::string, BOOL> settings = {
      {"IsWebMessageEnabled", TRUE}, {"AreDevToolsEnabled", FALSE}, {"AreDefaultContextMenusEnabled", FALSE},
      {"IsStatusBarEnabled", FALSE}, {"AreHostObjectsAllowed", FALSE}};
  // Whole-map equality: a sixth setting, or one of the five left out, fails here too.
  EXPECT_EQ(view.settings.values, settings);
  EXPECT_EQ(view.filter, "http://duvovu.localhost/*");
  EXPECT_EQ(view.filter_context, kAllResources);
  EXPECT_EQ(view.script, ipc_script("window.chrome.webview", AnswerRoute::channel_message));
  EXPECT_NE(view.script.find(R"(channel.addEventListener("message")"), std::string::npos);

  // Attaching alone must not navigate. A page loaded before its script was added would run without
  // the channel it needs to make calls.
  EXPECT_TRUE(view.navigations.empty());
  view.script_added->Invoke(S_OK, L"script-1");
  EXPECT_EQ(view.navigations, std::vector<std::string>{"http://duvovu.localhost/index.html"});
  EXPECT_EQ(lost, 0);
}

TEST_F(PageHostTest, APageWithoutItsScriptIsLostInsteadOfLoaded) {
  // Runs the same completion with a failure code: the host must not navigate, and reports the loss
  // once so that its owner can act.
  view.script_added->Invoke(E_FAIL, nullptr);
  EXPECT_TRUE(view.navigations.empty());
  EXPECT_EQ(lost, 1);
}

TEST_F(PageHostTest, ServesTheNineFilesWithThePolicyAsAHeader) {
  for (const auto& [path, mime] : kPageFiles) {
    SCOPED_TRACE(path);
    auto made = request("http://duvovu.localhost" + path);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->status, 200);
    EXPECT_EQ(made->reason, "OK");
    EXPECT_EQ(made->headers, expected_headers(mime));
    EXPECT_EQ(made->body, "bytes of " + path);
  }
  // A query or fragment does not change which file is meant.
  auto with_query = request("http://duvovu.localhost/app.js?v=2#top");
  ASSERT_TRUE(with_query);
  EXPECT_EQ(with_query->body, "bytes of /app.js");
}

TEST_F(PageHostTest, EveryOtherPathOnTheHostIs404WithThePolicy) {
  for (const char* uri : {"http://duvovu.localhost/", "http://duvovu.localhost/missing.js",
                          "http://duvovu.localhost/index.html/", "http://duvovu.localhost/INDEX.HTML",
                          "http://duvovu.localhost/sub/app.js"}) {
    // These come close to real names: the bare root, a trailing slash, other letter case and a
    // subfolder. None may be mapped to a file, and the policy headers must be on the refusal too.
    SCOPED_TRACE(uri);
    auto made = request(uri);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->status, 404);
    EXPECT_EQ(made->reason, "Not Found");
    EXPECT_EQ(made->headers, expected_headers("text/plain"));
    EXPECT_TRUE(made->body.empty());
  }
  // Requests for anywhere else are not answered from the page at all.
  for (const char* uri : {"https://duvovu.localhost/index.html", "http://duvovu.localhost.example.com/app.js",
                          "https://example.com/app.js"}) {
    // The first differs from the page's origin only in its scheme, and the second begins with the
    // whole host name, so it would pass a plain prefix comparison that did not look at where the
    // host ends.
    SCOPED_TRACE(uri);
    EXPECT_FALSE(request(uri));
  }
}

TEST_F(PageHostTest, NavigationLeavesThePageOriginNeverAndNewWindowsNeverOpen) {
  struct Case {
    const char* uri;
    BOOL cancelled;
  };
  // A fragment stays within the origin and passes. The others differ in scheme, in host or, like
  // about:blank, have no host at all, and must be cancelled.
  const Case cases[] = {
      {"http://duvovu.localhost/index.html", FALSE}, {"http://duvovu.localhost/index.html#pair", FALSE},
      {"https://duvovu.localhost/index.html", TRUE}, {"https://example.com/", TRUE},
      {"http://duvovu.localhost.example.com/", TRUE}, {"about:blank", TRUE},
      {"file:///C:/Windows/win.ini", TRUE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    FakeNavigationArgs args;
    args.uri = c.uri;
    view.on_navigation->Invoke(&view, &args);
    EXPECT_EQ(args.cancel, c.cancelled);
  }
  FakeNewWindowArgs window;
  view.on_new_window->Invoke(&view, &window);
  EXPECT_TRUE(window.handled);
}

TEST_F(PageHostTest, CallsFromThePageGoToTheGatewayWithTheViewsSource) {
  post("http://duvovu.localhost/index.html",
       R"({"id":41,"cmd":"bridge_call","args":{"method":"pause","value":true}})");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].id, 41u);
  EXPECT_EQ(calls[0].arguments.method, "pause");
  EXPECT_EQ(calls[0].arguments.value, Json(true));
  EXPECT_EQ(calls[0].page_url, "http://duvovu.localhost/index.html");
  // Taking a call posts nothing by itself; the answer goes out when the gateway calls answer().
  EXPECT_TRUE(view.posted.empty());

  // The caller check judges the page the view shows when the message comes.
  view.source = "https://example.com/";
  // The message's own source is still the page's, so the host accepts it and delivers the call.
  // The page_url handed on is the view's, which leaves the gateway able to refuse it.
  post("http://duvovu.localhost/index.html", R"({"id":42,"cmd":"bridge_call","args":{"method":"status"}})");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].page_url, "https://example.com/");
}

TEST_F(PageHostTest, MessagesFromElsewhereOrNotCallsAreRefusedByTheirId) {
  struct Case {
    const char* source;
    const char* message;
    const char* refusal;
  };
  // The third row is wrong in two ways, foreign source and unknown command, and expects the
  // refusal for the source: that check comes first, so a foreign page does not learn which
  // commands exist. The last row has a known command whose method is a number.
  const Case cases[] = {
      {"https://example.com/", R"({"id":7,"cmd":"bridge_call","args":{"method":"status"}})",
       "Only the installed Duvovu window can perform this operation"},
      {"https://duvovu.localhost/index.html", R"({"id":8,"cmd":"bridge_call","args":{"method":"status"}})",
       "Only the installed Duvovu window can perform this operation"},
      {"https://example.com/", R"({"id":11,"cmd":"plugin:shell|open","args":{}})",
       "Only the installed Duvovu window can perform this operation"},
      {"http://duvovu.localhost/index.html", R"({"id":9,"cmd":"plugin:shell|open","args":{}})",
       "Unknown Duvovu command"},
      {"http://duvovu.localhost/index.html", R"({"id":10,"cmd":"bridge_call","args":{"method":5}})",
       "Invalid Duvovu request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    post(c.source, c.message);
    // The ids differ from row to row, so an answer left over from the row before cannot satisfy
    // the comparison.
    const Json expected = Json::parse(c.message)["id"];
    EXPECT_EQ(last_answer(), Json({{"id", expected}, {"ok", false}, {"payload", c.refusal}}));
  }
  EXPECT_TRUE(calls.empty());

  // Nothing to answer: no usable id, or not text at all.
  const std::size_t answers = view.posted.size();
  // The sender is the page itself in both, so the missing id and the missing text are the only
  // reasons for silence.
  post("http://duvovu.localhost/index.html", R"({"cmd":"bridge_call","args":{"method":"status"}})");
  post("http://duvovu.localhost/index.html", std::nullopt);
  EXPECT_EQ(view.posted.size(), answers);
  EXPECT_TRUE(calls.empty());
}

TEST_F(PageHostTest, AnswersCarryTheCallsId) {
  // The first id is 2^40 + 1. It does not fit in 32 bits, and cut down to them it would come back
  // as 1.
  for (const char* id : {"1099511627777", "12", "13"}) {
    post("http://duvovu.localhost/index.html",
         std::string(R"({"id":)") + id + R"(,"cmd":"bridge_call","args":{"method":"status"}})");
  }
  host->answer(1099511627777, Json({{"mode", "personal"}}));
  EXPECT_EQ(last_answer(), Json({{"id", 1099511627777}, {"ok", true}, {"payload", {{"mode", "personal"}}}}));
  // An error result turns into "ok": false with its message as the payload, where a value gives
  // "ok": true.
  host->answer(12, fail("Unknown Duvovu operation"));
  EXPECT_EQ(last_answer(), Json({{"id", 12}, {"ok", false}, {"payload", "Unknown Duvovu operation"}}));
  // Outside ASCII travels escaped, so no conversion can garble it.
  host->answer(13, Json("Ordner “Büro”"));
  // Compares the raw text, since parsing it would turn the escapes back into characters and hide
  // whether they were there.
  EXPECT_EQ(view.posted.back(), R"({"id":13,"ok":true,"payload":"Ordner \u201cB\u00fcro\u201d"})");
}

TEST_F(PageHostTest, CallsWaitedForWhenThePageFailsAreAnsweredOnceWithTheUnfinishedError) {
  const std::string unfinished = R"(,"ok":false,"payload":"Duvovu could not finish this action."})";
  struct Case {
    const char* what;
    int kind;
    int reloads;
    int lost;
  };
  // Both kinds answer the waiting calls, but the remedy differs: an ended page process is reloaded
  // within the same view, while an ended browser process takes the view with it, so the host
  // reports the loss and does not reload.
  const Case cases[] = {
      {"the page process ended", kRenderProcessExited, 1, 0},
      {"the browser process ended", kBrowserProcessExited, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Attaches a fresh host for this row, so the ids 21 and 22 can be used again and the one
    // reload allowed per silence is unspent.
    SetUp();
    post("http://duvovu.localhost/index.html", R"({"id":21,"cmd":"bridge_call","args":{"method":"status"}})");
    post("http://duvovu.localhost/index.html", R"({"id":22,"cmd":"bridge_call","args":{"method":"status"}})");
    // With 21 answered, only 22 is still waiting when the process fails; the comparison below
    // shows that 21 does not get a second answer.
    host->answer(21, Json("done"));
    ASSERT_EQ(view.posted.size(), 1u);

    FakeProcessArgs failed;
    failed.kind = c.kind;
    view.on_process_failed->Invoke(&view, &failed);
    EXPECT_EQ(view.posted, (std::vector<std::string>{R"({"id":21,"ok":true,"payload":"done"})",
                                                     R"({"id":22)" + unfinished}));
    EXPECT_EQ(view.reloads, c.reloads);
    EXPECT_EQ(lost, c.lost);
    // The real reply comes too late and goes nowhere.
    host->answer(22, Json("late"));
    EXPECT_EQ(view.posted.size(), 2u);
    // The view and the counter outlive the host and are shared by the rows, so what this row
    // recorded is cleared before the next one counts.
    view.posted.clear();
    view.reloads = 0;
    lost = 0;
  }
}

TEST_F(PageHostTest, AnEndedPageProcessIsReloadedOnceUntilThePageSpeaksAgain) {
  FakeProcessArgs ended;
  ended.kind = kRenderProcessExited;
  // Traced through the test: the first end gives 1 reload, a message from the page renews the
  // allowance, the second end gives 2, and the third, with no message in between, leaves 2 and
  // raises `lost` to 1.
  view.on_process_failed->Invoke(&view, &ended);
  EXPECT_EQ(view.reloads, 1);
  EXPECT_EQ(lost, 0);
  // Back and speaking: the next end is reloaded as well.
  post("http://duvovu.localhost/index.html", R"({"id":1,"cmd":"bridge_call","args":{"method":"status"}})");
  view.on_process_failed->Invoke(&view, &ended);
  EXPECT_EQ(view.reloads, 2);
  // Ended again before it said anything: reloading would only repeat it.
  view.on_process_failed->Invoke(&view, &ended);
  EXPECT_EQ(view.reloads, 2);
  EXPECT_EQ(lost, 1);
}

TEST_F(PageHostTest, AnUnresponsivePageIsReloadedOnlyAfterTheGraceTimeAndOncePerSpell) {
  FakeProcessArgs unresponsive;
  unresponsive.kind = kRenderProcessUnresponsive;
  // The runtime repeats the event every few seconds while the page is busy;
  // within the grace time (30 s here) nothing happens.
  for (int repeat = 0; repeat < 5; ++repeat) view.on_process_failed->Invoke(&view, &unresponsive);
  EXPECT_EQ(view.reloads, 0);

  // With the grace time over at once: one reload, however often it repeats.
  host.reset();
  auto attached = PageHost::attach(
      environment, view, fake_page_file, [this](PageCall call) { calls.push_back(std::move(call)); },
      [this] { ++lost; }, {std::chrono::seconds(0)});
  ASSERT_TRUE(attached) << attached.error();
  host = std::move(*attached);
  post("http://duvovu.localhost/index.html", R"({"id":5,"cmd":"bridge_call","args":{"method":"status"}})");
  // With no grace time the reload is due at once, and the remaining events fall in the same spell
  // and add nothing. The reload also ends the wait for call 5, which gets the unfinished error.
  for (int repeat = 0; repeat < 3; ++repeat) view.on_process_failed->Invoke(&view, &unresponsive);
  EXPECT_EQ(view.reloads, 1);
  EXPECT_EQ(last_answer(), Json({{"id", 5}, {"ok", false}, {"payload", "Duvovu could not finish this action."}}));
  // Once the page has spoken, a new spell may be reloaded again.
  post("http://duvovu.localhost/index.html", R"({"id":6,"cmd":"bridge_call","args":{"method":"status"}})");
  view.on_process_failed->Invoke(&view, &unresponsive);
  EXPECT_EQ(view.reloads, 2);
  // Being unresponsive leads to reloads here and not to a lost page, even with the event repeated
  // after the reload.
  EXPECT_EQ(lost, 0);
}

TEST_F(PageHostTest, AfterTheHostIsGoneItsHandlersAreRemovedAndInert) {
  host.reset();
  // One removal for each registration made while attaching: navigation, process failure, message,
  // new window and resource request.
  EXPECT_EQ(view.handlers_removed, 5);
  // The runtime may still deliver an event it had queued.
  post("http://duvovu.localhost/index.html", R"({"id":1,"cmd":"bridge_call","args":{"method":"status"}})");
  // This completion has no removal method, so the handler itself has to notice that its host is
  // gone. If it still acted on the success code, it would navigate through a destroyed host.
  view.script_added->Invoke(S_OK, L"late");
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(view.posted.empty());
  EXPECT_TRUE(view.navigations.empty());
}

}  // namespace
}  // namespace duvovu::shell::windows
