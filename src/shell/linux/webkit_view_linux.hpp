#pragma once
// Inside the page view module (page_view_linux.hpp): the few things the shell does
// with the web view that wxWidgets 3.2 has no portable call for: serving the
// page with its policy as a real response header, receiving the page's messages (wxGTK 3.2 garbles them with current
// WebKitGTK), and running the IPC's answers without wx's eval-based wrapper,
// which the page's policy (no 'unsafe-eval') would block.
#include <functional>
#include <string>

#include "core/result.hpp"

class wxWebView;

namespace duvovu::shell {

// Sets up a new web view before it loads the page: the embedded-asset scheme
// and lean settings for a single local page.
Status prepare_web_view(wxWebView& view);

// Delivers each text message the page posts to the IPC handler
// (kIpcHandlerName) to `on_message`, on the UI thread.
Status connect_page_messages(wxWebView& view, std::function<void(std::string)> on_message);

// How the page's script reaches that handler.
std::string page_channel_expression();

// Runs `script` in the page's main world. UI thread only.
void run_page_script(wxWebView& view, const std::string& script);

}  // namespace duvovu::shell
