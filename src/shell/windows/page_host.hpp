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
// here with the caller check's own text. UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "shell/embedded_page.hpp"
#include "shell/page_ipc.hpp"
#include "shell/windows/com_support.hpp"
#include "shell/windows/webview2_api.hpp"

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
  // The page is gone for good: its browser process ended, or its IPC script
  // could not be added. (A page process that fails is reloaded instead.)
  using Lost = std::function<void()>;

  // Sets the web view up and starts loading the page.
  static Result<std::unique_ptr<PageHost>> attach(webview2::Environment& environment, webview2::WebView& view,
                                                  PageFiles files, Calls calls, Lost lost);
  ~PageHost();
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // Settles the page's call `id` with `reply`.
  void answer(std::uint64_t id, const Result<Json>& reply);

 private:
  PageHost(webview2::Environment& environment, webview2::WebView& view, PageFiles files, Calls calls,
           Lost lost);
  Status connect();
  HRESULT serve(webview2::WebResourceRequestedEventArgs& args);
  HRESULT receive(webview2::WebMessageReceivedEventArgs& args);
  HRESULT on_navigation(webview2::NavigationStartingEventArgs& args);
  HRESULT on_process_failed(webview2::ProcessFailedEventArgs& args);

  ComPtr<webview2::Environment> environment_;
  ComPtr<webview2::WebView> view_;
  PageFiles files_;
  Calls calls_;
  Lost lost_;
  webview2::EventToken resource_token_;
  webview2::EventToken message_token_;
  webview2::EventToken navigation_token_;
  webview2::EventToken new_window_token_;
  webview2::EventToken process_token_;
  // Handlers hold a pointer back to us; cleared when we go.
  std::shared_ptr<PageHost*> self_;
};

}  // namespace duvovu::shell::windows
