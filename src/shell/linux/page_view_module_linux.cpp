// The page view module: the web view with the page's scheme, its IPC channel
// and its navigation rule. The host loads it at the first show (page_view_linux.hpp).
#include <wx/webview.h>

#include "core/startup_trace.hpp"
#include "shell/embedded_page.hpp"
#include "shell/linux/page_view_linux.hpp"
#include "shell/linux/webkit_page_linux.hpp"
#include "shell/page_ipc.hpp"

namespace duvovu::shell {
namespace {

wxString wx_text(std::string_view text) { return wxString::FromUTF8(text.data(), text.size()); }

bool is_page_url(const wxString& url) { return url.StartsWith(wx_text(kPageScheme) + ":"); }

WebKitWebView* web_kit(wxWebView& view) {
  auto* web_view = static_cast<WebKitWebView*>(view.GetNativeBackend());
  return web_view != nullptr && WEBKIT_IS_WEB_VIEW(web_view) ? web_view : nullptr;
}

class WebPageView final : public PageView {
 public:
  explicit WebPageView(wxWebView& view) : view_(view) {}

  wxWindow& window() override { return view_; }

  std::optional<std::string> url() const override {
    wxString url = view_.GetCurrentURL();
    if (url.empty()) return std::nullopt;
    auto utf8 = url.utf8_str();
    return std::string(utf8.data(), utf8.length());
  }

  void run_script(const std::string& script) override { run_page_script(web_kit(view_), script); }

 private:
  wxWebView& view_;  // owned by its parent window
};

Status set_up(wxWebView& view, PageView::Events events) {
  WebKitWebView* web_view = web_kit(view);
  if (auto prepared = prepare_page_web_view(web_view); !prepared) return prepared;
  view.EnableContextMenu(false);
  view.EnableAccessToDevTools(false);
  if (auto connected = connect_page_messages(web_view, std::move(events.message)); !connected) return connected;
  trace_first_render(web_view);
  if (!view.AddUserScript(wx_text(ipc_script(page_channel_expression())), wxWEBVIEW_INJECT_AT_DOCUMENT_START))
    return fail("the web view cannot inject the page's IPC script");

  // The window shows our page and nothing else; a link or a dropped file
  // must not replace it.
  view.Bind(wxEVT_WEBVIEW_NAVIGATING, [](wxWebViewEvent& event) {
    if (!is_page_url(event.GetURL())) event.Veto();
  });
  view.Bind(wxEVT_WEBVIEW_LOADED, [settled = events.settled](wxWebViewEvent& event) {
    if (is_page_url(event.GetURL())) trace_point("page loaded");
    if (settled) settled();
    event.Skip();
  });
  view.Bind(wxEVT_WEBVIEW_ERROR, [settled = std::move(events.settled)](wxWebViewEvent& event) {
    if (settled) settled();
    event.Skip();
  });
  return {};
}

}  // namespace
}  // namespace duvovu::shell

// The build this module belongs to; the program looks for it in the file
// before it loads the module (page_view_loader_linux.cpp).
extern "C" __attribute__((visibility("default"), used)) const char duvovu_page_view_build[] = DUVOVU_PAGE_VIEW_BUILD;

extern "C" __attribute__((visibility("default"))) duvovu::Result<std::unique_ptr<duvovu::shell::PageView>>
duvovu_make_page_view(wxWindow& parent, duvovu::shell::PageView::Events events) {
  using namespace duvovu;
  using namespace duvovu::shell;
  // A host without a web engine cannot show its page.
  if (!wxWebView::IsBackendAvailable(wxWebViewBackendDefault)) return fail("the web view is not available");
  trace_point("web view creating");
  // The view's first navigation is the page itself: the web process would
  // otherwise load and commit a blank page before it even asks for ours.
  // What must be in place before the page's first response (its scheme, the
  // scripts, the message handler) is: the scheme now, the rest in set_up()
  // below, all told to the web process before the main loop can answer the
  // page's request.
  prepare_page_context(webkit_web_context_get_default());
  wxWebView* view = wxWebView::New(&parent, wxID_ANY, wx_text(kPageUrl));
  if (view == nullptr) return fail("the web view is not available");
  trace_point("web view created");
  if (auto ready = set_up(*view, std::move(events)); !ready) {
    view->Destroy();
    return fail(ready.error());
  }
  return std::make_unique<WebPageView>(*view);
}
