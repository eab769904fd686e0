#pragma once
// Puts the page into one WebView2 web view and carries its messages.
//
// The page is served from memory at http://duvovu.localhost/ through a
// WebResourceRequested filter on that host: the nine page files with the
// policy as a real Content-Security-Policy header, 404 for any other path,
// so no request for that host reaches the network. Navigation anywhere else
// and new windows are refused. The IPC script is added for every document
// and talks through window.chrome.webview; each call is answered by its id
// with PostWebMessageAsJson.
//
// The caller's URL is the web view's Source at the time of the message; it
// goes with the call to the gateway's caller check. The message's own source
// must agree: a message sent from anywhere but the page's origin is refused
// here with the caller check's own text.
//
// When the page's process fails: a page process that ended is reloaded once
// (a reloaded page that ends again before it has said anything is given up
// as lost); a page that stops responding is left alone, since the runtime
// repeats that event every few seconds while a page is merely busy, and is
// reloaded only once it has not responded for the whole grace time, at most
// once until it speaks again. Calls the page still waited for when its
// process ended or was reloaded are answered with the unfinished-action
// error, and their late replies are dropped. UI thread only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "shell/embedded_page.hpp"
#include "shell/page_ipc.hpp"
#include "shell/windows/com_support_windows.hpp"
#include "shell/windows/webview2_api_windows.hpp"

namespace duvovu::shell::windows {

inline constexpr std::wstring_view kPageFilter = L"http://duvovu.localhost/*";
inline constexpr std::wstring_view kPageAddress = L"http://duvovu.localhost/index.html";
// Every URL of the page's origin starts so; WebView2 hands URLs over in
// their normalised form (lower-case scheme and host, no default port).
inline constexpr std::string_view kPageOriginPrefix = "http://duvovu.localhost/";
// What the IPC script posts to and hears answers from.
inline constexpr std::string_view kPageChannel = "window.chrome.webview";

// The path of a request for the page's origin ("/app.js" for
// "http://duvovu.localhost/app.js?x#y"); nothing for any other URL.
std::optional<std::string> page_path(std::string_view url);

struct PageHostLimits {
  // How long a page may stay unresponsive before it is reloaded.
  std::chrono::steady_clock::duration unresponsive_grace = std::chrono::seconds(30);
};

struct PageCall {
  std::uint64_t id = 0;
  // The web view's Source when the message came, for the caller check;
  // nothing when it could not be read.
  std::optional<std::string> page_url;
  BridgeArguments arguments;
};

class PageHost {
 public:
  // The page file for a path; serve_page_file in the product.
  using PageFiles = std::function<PageResponse(std::string_view path)>;
  // A call to run; its reply goes back through answer().
  using Calls = std::function<void(PageCall)>;
  // The web view is gone: its browser process ended, its IPC script could
  // not be added, or a reloaded page process ended again. Called from inside
  // a runtime event: the host must not be destroyed before it returns.
  using Lost = std::function<void()>;

  // Sets the web view up and starts loading the page.
  static Result<std::unique_ptr<PageHost>> attach(webview2::Environment& environment, webview2::WebView& view,
                                                  PageFiles files, Calls calls, Lost lost, PageHostLimits limits = {});
  ~PageHost();
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // Settles the page's call `id` with `reply`; nothing when the call is no
  // longer waited for (its page was reloaded or gone meanwhile).
  void answer(std::uint64_t id, const Result<Json>& reply);

 private:
  PageHost(webview2::Environment& environment, webview2::WebView& view, PageFiles files, Calls calls, Lost lost,
           PageHostLimits limits);
  Status connect();
  HRESULT serve(webview2::WebResourceRequestedEventArgs& args);
  HRESULT receive(webview2::WebMessageReceivedEventArgs& args);
  HRESULT on_navigation(webview2::NavigationStartingEventArgs& args);
  HRESULT on_process_failed(webview2::ProcessFailedEventArgs& args);
  void post(std::uint64_t id, const Result<Json>& reply);
  // The calls still waited for get the unfinished-action error.
  void settle_pending();
  void reload();

  ComPtr<webview2::Environment> environment_;
  ComPtr<webview2::WebView> view_;
  PageFiles files_;
  Calls calls_;
  Lost lost_;
  PageHostLimits limits_;
  std::set<std::uint64_t> pending_;
  // Whether the page has sent a message since it was last reloaded.
  bool spoke_since_reload_ = true;
  // When the page's current unresponsive spell began, and whether it was
  // reloaded for it; a message from the page ends the spell.
  std::optional<std::chrono::steady_clock::time_point> unresponsive_since_;
  bool reloaded_for_unresponsive_ = false;
  webview2::EventToken resource_token_;
  webview2::EventToken message_token_;
  webview2::EventToken navigation_token_;
  webview2::EventToken new_window_token_;
  webview2::EventToken process_token_;
  // Handlers hold a pointer back to us; cleared when we go.
  std::shared_ptr<PageHost*> self_;
};

}  // namespace duvovu::shell::windows
