#pragma once
// The page in a WebKitGTK view, with no toolkit above it: the few things the
// shell does with the web view that wxWidgets 3.2 has no portable call for:
// serving the page with its policy as a real response header, receiving the
// page's messages (wxGTK 3.2 garbles them with current WebKitGTK), and
// running the IPC's answers without wx's eval-based wrapper, which the page's
// policy (no 'unsafe-eval') would block. The page view module uses it through
// the web view's native backend; the start-up benchmark's bare WebKitGTK
// window (bench/desktop/) uses it as it is, so both serve the same page with
// the same settings.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "core/result.hpp"

namespace duvovu::shell {

// Registers the embedded-asset scheme with `context` (once) and sets it up
// for a single local page. A view of that context may load the page at once.
void prepare_page_context(WebKitWebContext* context);

// Sets up a new web view before its page loads: its context as above, and
// lean settings for a single local page.
Status prepare_page_web_view(WebKitWebView* web_view);

// Whether `uri` is one of the page's (under the embedded-asset scheme).
bool is_page_uri(const char* uri);

// Delivers each text message the page posts to the IPC handler
// (kIpcHandlerName) to `on_message`, on the UI thread.
Status connect_page_messages(WebKitWebView* web_view, std::function<void(std::string)> on_message);

// How the page's script reaches that handler.
std::string page_channel_expression();

// Runs `script` in the page's main world. UI thread only.
void run_page_script(WebKitWebView* web_view, const std::string& script);

// With the start-up trace: marks "first status rendered" once the page shows
// its first status document (not an error in its place) and the frame after
// has begun, that is, the frame showing it has been drawn. Nothing without it.
void trace_first_render(WebKitWebView* web_view);

}  // namespace duvovu::shell
