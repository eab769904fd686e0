// WebKitGTK specifics, through the webkit2gtk-4.0 API that Debian's wxGTK
// itself links.
#include "shell/linux/webkit_page_linux.hpp"

#include <memory>
#include <string_view>

#include "core/startup_trace.hpp"
#include "shell/embedded_page.hpp"
#include "shell/page_ipc.hpp"

namespace duvovu::shell {
namespace {

std::string_view media_type(std::string_view content_type) {
  auto end = content_type.find(';');
  return end == std::string_view::npos ? content_type : content_type.substr(0, end);
}

void answer_page_request(WebKitURISchemeRequest* request, gpointer) {
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  PageResponse page = serve_page_file(path != nullptr ? path : "");

  const std::size_t length = page.body.size();
  auto* body = new std::string(std::move(page.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), length, [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status), page.reason.c_str());
  webkit_uri_scheme_response_set_content_type(response, std::string(media_type(page.mime)).c_str());

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : page_headers(page)) {
    soup_message_headers_append(headers, std::string(name).c_str(), std::string(value).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers

  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// The page's paper colour (ui/theme.css), light or dark as GTK's theme makes
// the page: a window shown before the web engine has drawn into it shows
// this, not white.
void show_page_colour_until_drawn(WebKitWebView* web_view) {
  gboolean prefers_dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefers_dark, "gtk-theme-name",
               &theme, nullptr);
  const bool dark = prefers_dark || (theme != nullptr && (g_str_has_suffix(theme, "-dark") || g_str_has_suffix(theme, ":dark")));
  g_free(theme);
  const GdkRGBA light_paper{0xf6 / 255.0, 0xfa / 255.0, 0xf8 / 255.0, 1.0};
  const GdkRGBA dark_paper{0x09 / 255.0, 0x12 / 255.0, 0x0f / 255.0, 1.0};
  webkit_web_view_set_background_color(web_view, dark ? &dark_paper : &light_paper);
}

}  // namespace

void prepare_page_context(WebKitWebContext* context) {
  // A scheme can be registered once per context.
  static WebKitWebContext* registered_on = nullptr;
  if (registered_on == context) return;
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), answer_page_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // A secure origin of its own, whose fonts load under same-origin CORS rules.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  // One local page: no memory or disk caches for pages we never revisit.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  registered_on = context;
}

bool is_page_uri(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with(std::string(kPageScheme) + ":");
}

Status prepare_page_web_view(WebKitWebView* web_view) {
  if (web_view == nullptr || !WEBKIT_IS_WEB_VIEW(web_view)) return fail("the web view has no WebKit backend");
  prepare_page_context(webkit_web_view_get_context(web_view));
#ifdef DUVOVU_STARTUP_TRACE
  g_signal_connect(web_view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_COMMITTED && is_page_uri(webkit_web_view_get_uri(view)))
                       trace_point("page committed");
                   }),
                   nullptr);
#endif

  show_page_colour_until_drawn(web_view);

  WebKitSettings* settings = webkit_web_view_get_settings(web_view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return {};
}

namespace {

using MessageHandler = std::function<void(std::string)>;

void on_page_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer handler) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (value == nullptr || !jsc_value_is_string(value)) return;  // the IPC script posts JSON text only
  gchar* text = jsc_value_to_string(value);
  if (text == nullptr) return;
  std::string message(text);
  g_free(text);
  (*static_cast<MessageHandler*>(handler))(std::move(message));
}

}  // namespace

Status connect_page_messages(WebKitWebView* web_view, std::function<void(std::string)> on_message) {
  if (web_view == nullptr) return fail("the web view has no WebKit backend");
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(web_view);
  const std::string name(kIpcHandlerName);
  // Connected before the name is registered, so no message can come unseen.
  g_signal_connect_data(content, ("script-message-received::" + name).c_str(), G_CALLBACK(on_page_message),
                        new MessageHandler(std::move(on_message)),
                        [](gpointer handler, GClosure*) { delete static_cast<MessageHandler*>(handler); },
                        GConnectFlags{});
  if (!webkit_user_content_manager_register_script_message_handler(content, name.c_str()))
    return fail("the web view cannot take messages from the page");
  return {};
}

std::string page_channel_expression() { return "window.webkit.messageHandlers." + std::string(kIpcHandlerName); }

void run_page_script(WebKitWebView* web_view, const std::string& script) {
  if (web_view == nullptr) return;
  webkit_web_view_evaluate_javascript(web_view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

#ifdef DUVOVU_STARTUP_TRACE
void trace_first_render(WebKitWebView* web_view) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(web_view);
  g_signal_connect(content, "script-message-received::duvovuTrace",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
                     trace_point("first status rendered");
                   }),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "duvovuTrace");
  // Looked at once a frame: rendering a status document fills in the last
  // check line, which the page starts empty and an error alone leaves so.
  constexpr const char* kProbe = R"JS((() => {
  const rendered = () => (document.getElementById("last-sync")?.textContent ?? "") !== "";
  const look = () => {
    if (!rendered()) return requestAnimationFrame(look);
    requestAnimationFrame(() => window.webkit.messageHandlers.duvovuTrace.postMessage("rendered"));
  };
  requestAnimationFrame(look);
})();)JS";
  WebKitUserScript* probe = webkit_user_script_new(kProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, probe);
  webkit_user_script_unref(probe);
}
#else
void trace_first_render(WebKitWebView*) {}
#endif

}  // namespace duvovu::shell
