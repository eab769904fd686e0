// Test helper for the desktop tests: stands in for the parts of a desktop that
// Xvfb and a bare session bus do not have.
//
//   duvovu-desktop-probe close <window-id>
//       Asks the window to close, as a window manager's close button does
//       (WM_DELETE_WINDOW), and exits.
//   duvovu-desktop-probe sni-watcher
//       Owns org.kde.StatusNotifierWatcher, as a desktop's tray does, and
//       prints "item <bus name> <object path>" for each registered item.
//   duvovu-desktop-probe notification-server
//       Owns org.freedesktop.Notifications, as a desktop's notification
//       service does, saying it reads markup in bodies. Prints
//       "notify <JSON>" for each Notify call (id, appName, replacesId,
//       appIcon, summary, body, actions, hints with text values, timeout);
//       a line "click <id>" on standard input invokes that notification's
//       "default" action and closes it, as a click on it does.
//   duvovu-desktop-probe session-manager
//       Owns org.gnome.SessionManager: prints "registered <app id>" when a
//       client registers, "response <true|false>" for each EndSessionResponse
//       and "unregistered" for UnregisterClient; a line "end" on standard input
//       sends the registered client QueryEndSession and EndSession.
//
// Every command prints "ready" once it can be used. Lines are flushed at once.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

int close_window(const char* id_text) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 2;
  const Window window = std::strtoul(id_text, nullptr, 0);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  say("ready");
  return 0;
}

// ---- A StatusNotifierWatcher ------------------------------------------------

constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

std::string registered_item;

void watcher_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    // An item names either its bus name or its object path on the caller's connection.
    std::string name = service[0] == '/' ? sender : service;
    std::string path = service[0] == '/' ? service : "/StatusNotifierItem";
    registered_item = name + path;
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierItemRegistered", g_variant_new("(s)", registered_item.c_str()),
                                  nullptr);
    say("item " + name + " " + path);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* watcher_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                           gpointer) {
  if (std::strcmp(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (std::strcmp(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  if (!registered_item.empty()) g_variant_builder_add(&items, "s", registered_item.c_str());
  return g_variant_builder_end(&items);
}

// ---- A notification service --------------------------------------------------

constexpr const char* kNotificationsXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

guint32 last_notification = 0;

void notifications_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (std::strcmp(method, "GetCapabilities") == 0) {
    const gchar* capabilities[] = {"actions", "body", "body-markup", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  } else if (std::strcmp(method, "Notify") == 0) {
    const gchar *app_name, *app_icon, *summary, *body;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariantIter *actions, *hints;
    g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app_name, &replaces, &app_icon, &summary, &body, &actions,
                  &hints, &timeout);
    nlohmann::json call = {{"id", ++last_notification}, {"appName", app_name}, {"replacesId", replaces},
                           {"appIcon", app_icon},       {"summary", summary},   {"body", body},
                           {"actions", nlohmann::json::array()}, {"hints", nlohmann::json::object()},
                           {"timeout", timeout}};
    const gchar* action = nullptr;
    while (g_variant_iter_loop(actions, "&s", &action)) call["actions"].push_back(action);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_loop(hints, "{&sv}", &key, &value)) {
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) call["hints"][key] = g_variant_get_string(value, nullptr);
      else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BYTE)) call["hints"][key] = g_variant_get_byte(value);
    }
    g_variant_iter_free(actions);
    g_variant_iter_free(hints);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", last_notification));
    say("notify " + call.dump());
  } else if (std::strcmp(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "duvovu-probe", "test", "0", "1.2"));
  } else {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

gboolean on_notification_command(GIOChannel* channel, GIOCondition, gpointer bus_pointer) {
  auto* bus = static_cast<GDBusConnection*>(bus_pointer);
  gchar* line = nullptr;
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) std::exit(0);
  if (g_str_has_prefix(line, "click ")) {
    const auto id = static_cast<guint32>(std::strtoul(line + 6, nullptr, 10));
    g_dbus_connection_emit_signal(bus, nullptr, kNotificationsPath, "org.freedesktop.Notifications", "ActionInvoked",
                                  g_variant_new("(us)", id, "default"), nullptr);
    g_dbus_connection_emit_signal(bus, nullptr, kNotificationsPath, "org.freedesktop.Notifications",
                                  "NotificationClosed", g_variant_new("(uu)", id, 2u), nullptr);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

// ---- A session manager -----------------------------------------------------

constexpr const char* kManagerXml = R"(<node>
  <interface name="org.gnome.SessionManager">
    <method name="RegisterClient">
      <arg name="app_id" type="s" direction="in"/><arg name="startup_id" type="s" direction="in"/>
      <arg name="client_id" type="o" direction="out"/>
    </method>
    <method name="UnregisterClient"><arg name="client_id" type="o" direction="in"/></method>
  </interface>
</node>)";
constexpr const char* kClientXml = R"(<node>
  <interface name="org.gnome.SessionManager.ClientPrivate">
    <method name="EndSessionResponse">
      <arg name="is_ok" type="b" direction="in"/><arg name="reason" type="s" direction="in"/>
    </method>
    <signal name="QueryEndSession"><arg name="flags" type="u"/></signal>
    <signal name="EndSession"><arg name="flags" type="u"/></signal>
    <signal name="Stop"/>
  </interface>
</node>)";
constexpr const char* kClientPath = "/org/gnome/SessionManager/Client1";

std::string client_name;

void client_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                 GDBusMethodInvocation* invocation, gpointer) {
  if (std::strcmp(method, "EndSessionResponse") == 0) {
    gboolean ok = FALSE;
    const gchar* reason = nullptr;
    g_variant_get(parameters, "(b&s)", &ok, &reason);
    say(std::string("response ") + (ok ? "true" : "false"));
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

void manager_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (std::strcmp(method, "RegisterClient") == 0) {
    const gchar* app_id = nullptr;
    const gchar* startup_id = nullptr;
    g_variant_get(parameters, "(&s&s)", &app_id, &startup_id);
    client_name = sender;
    static GDBusNodeInfo* client = g_dbus_node_info_new_for_xml(kClientXml, nullptr);
    static const GDBusInterfaceVTable vtable{client_call, nullptr, nullptr, {}};
    static bool exported = false;
    if (!exported) {
      g_dbus_connection_register_object(bus, kClientPath, client->interfaces[0], &vtable, nullptr, nullptr, nullptr);
      exported = true;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kClientPath));
    say(std::string("registered ") + app_id);
    return;
  }
  if (std::strcmp(method, "UnregisterClient") == 0) say("unregistered");
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer bus_pointer) {
  auto* bus = static_cast<GDBusConnection*>(bus_pointer);
  gchar* line = nullptr;
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    std::exit(0);  // the test has gone
  }
  if (g_str_has_prefix(line, "end") && !client_name.empty()) {
    for (const char* signal : {"QueryEndSession", "EndSession"}) {
      g_dbus_connection_emit_signal(bus, client_name.c_str(), kClientPath, "org.gnome.SessionManager.ClientPrivate",
                                    signal, g_variant_new("(u)", 0u), nullptr);
    }
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

int serve(const char* bus_name, const char* xml, const char* path, const GDBusInterfaceVTable& vtable,
          GIOFunc read_commands = nullptr) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return 2;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
  g_dbus_connection_register_object(bus, path, node->interfaces[0], &vtable, nullptr, nullptr, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", bus_name, 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  guint32 result = 0;
  if (reply != nullptr) {
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
  }
  if (result != 1) return 3;  // not the primary owner
  if (read_commands) {
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), read_commands, bus);
  }
  say("ready");
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "close" && argc > 2) return close_window(argv[2]);
  if (command == "sni-watcher") {
    static const GDBusInterfaceVTable vtable{watcher_call, watcher_property, nullptr, {}};
    return serve("org.kde.StatusNotifierWatcher", kWatcherXml, "/StatusNotifierWatcher", vtable);
  }
  if (command == "session-manager") {
    static const GDBusInterfaceVTable vtable{manager_call, nullptr, nullptr, {}};
    return serve("org.gnome.SessionManager", kManagerXml, "/org/gnome/SessionManager", vtable, on_stdin);
  }
  if (command == "notification-server") {
    static const GDBusInterfaceVTable vtable{notifications_call, nullptr, nullptr, {}};
    return serve("org.freedesktop.Notifications", kNotificationsXml, kNotificationsPath, vtable,
                 on_notification_command);
  }
  std::fprintf(stderr, "usage: duvovu-desktop-probe close <window-id> | sni-watcher | session-manager | notification-server\n");
  return 2;
}
