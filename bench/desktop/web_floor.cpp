// The start-up floor: the least any program can take to show our page with
// its first status in a WebKitGTK view. A bare GTK window holds a web view
// made and set up exactly as the host's (the same process-wide settings, the
// same web settings, the page served from memory under its scheme with its
// policy, the same IPC script) and answers the page's status at once with a
// fixed document, as a host whose agent were always ready would. It prints
// the same start-up trace points as the host, "first status rendered" last;
// figures.cjs runs it between the host's starts and reports the host against
// it.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "core/json.hpp"
#include "core/startup_trace.hpp"
#include "shell/embedded_page.hpp"
#include "shell/linux/web_engine_linux.hpp"
#include "shell/linux/webkit_page_linux.hpp"
#include "shell/page_ipc.hpp"

namespace {

using namespace duvovu;
using namespace duvovu::shell;

// What the host's status brings for a fresh installation that is not connected.
Json fresh_status() {
  return Json::parse(R"({"activity":[],"connected":false,"mode":"personal","packaged":false,
    "runtimeRequests":[],"selectedFolders":[],"sources":[],"startup":false,"startupManaged":false,
    "updates":"Automatic updates will be available with a signed release.","version":"0.2.0"})");
}

void answer(WebKitWebView* web_view, const std::string& message) {
  trace_point("page script posted its first message");
  auto request = parse_ipc_message(message);
  if (!request) return;
  Result<Json> reply = fail("Duvovu is not available in this window.");
  if (request->call && request->call->method == "status") reply = fresh_status();
  run_page_script(web_view, settle_script(request->id, reply));
}

}  // namespace

int main(int argc, char** argv) {
  trace_point("process start");
  prepare_web_engine();
  gtk_init(&argc, &argv);
  trace_point("toolkit ready");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Corvanta Duvovu floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1040, 790);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  trace_point("web view creating");
  auto* web_view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  trace_point("web view created");
  if (auto prepared = prepare_page_web_view(web_view); !prepared) {
    std::fprintf(stderr, "web floor: %s\n", prepared.error().c_str());
    return 1;
  }
  if (auto connected = connect_page_messages(web_view, [web_view](std::string message) { answer(web_view, message); });
      !connected) {
    std::fprintf(stderr, "web floor: %s\n", connected.error().c_str());
    return 1;
  }
  trace_first_render(web_view);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(web_view);
  const std::string ipc = ipc_script(page_channel_expression());
  WebKitUserScript* script = webkit_user_script_new(ipc.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(web_view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) trace_point("page loaded");
                   }),
                   nullptr);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web_view));
  webkit_web_view_load_uri(web_view, std::string(kPageUrl).c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
