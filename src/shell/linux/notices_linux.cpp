#include "shell/linux/notices_linux.hpp"

#include <algorithm>

#include "core/app_identity.hpp"
#include "shell/tray.hpp"

namespace duvovu::shell {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kDefaultAction = "default";

// What the "default" action is called where a service lists actions: the
// tray's own "open".
std::string open_label() {
  const auto open = std::find_if(kTrayItems.begin(), kTrayItems.end(), [](const TrayItem& i) { return i.id == "open"; });
  return std::string(open->text);
}

}  // namespace

// One notification on its way: the service's capabilities first (whether it
// reads markup in the body), then the notification itself.
struct DesktopNotices::Pending {
  DesktopNotices* owner;
  GCancellable* cancellable;  // cancelled once the owner is gone
  std::string title;
  std::string body;

  ~Pending() { g_object_unref(cancellable); }
  bool owner_gone() const { return g_cancellable_is_cancelled(cancellable); }
};

DesktopNotices::DesktopNotices(std::string icon_uri, std::function<void()> on_click)
    : icon_uri_(std::move(icon_uri)), on_click_(std::move(on_click)), cancellable_(g_cancellable_new()) {
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus_ == nullptr) return;
  // Signals from the service's owner only, on its own object.
  subscription_ = g_dbus_connection_signal_subscribe(bus_, kService, kService, nullptr, kPath, nullptr,
                                                     G_DBUS_SIGNAL_FLAGS_NONE, &DesktopNotices::on_signal, this,
                                                     nullptr);
}

DesktopNotices::~DesktopNotices() {
  g_cancellable_cancel(cancellable_);
  if (bus_ != nullptr) {
    if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(bus_);
  }
  g_object_unref(cancellable_);
}

void DesktopNotices::show(std::string_view title, std::string_view body) {
  if (bus_ == nullptr) return;
  auto* pending = new Pending{this, G_CANCELLABLE(g_object_ref(cancellable_)), std::string(title), std::string(body)};
  g_dbus_connection_call(bus_, kService, kPath, kService, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, &DesktopNotices::on_capabilities, pending);
}

void DesktopNotices::on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply == nullptr || pending->owner_gone()) {
    // No notification service on this desktop, or we are closing.
    if (reply != nullptr) g_variant_unref(reply);
    delete pending;
    return;
  }
  bool markup = false;
  GVariantIter* capabilities = nullptr;
  g_variant_get(reply, "(as)", &capabilities);
  const gchar* capability = nullptr;
  while (g_variant_iter_loop(capabilities, "&s", &capability)) {
    if (g_strcmp0(capability, "body-markup") == 0) markup = true;
  }
  g_variant_iter_free(capabilities);
  g_variant_unref(reply);
  pending->owner->send(pending, markup);
}

void DesktopNotices::send(Pending* pending, bool markup) {
  // A service that reads markup in the body would take "<" or "&" in a name
  // from the service as markup of its own.
  std::string body = pending->body;
  if (markup) {
    gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
    body = escaped;
    g_free(escaped);
  }
  const std::string app_name(kProductName);
  const std::string desktop_entry(kIdentifier);
  const std::string label = open_label();

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", kDefaultAction);
  g_variant_builder_add(&actions, "s", label.c_str());
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry.c_str()));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));  // normal

  GVariant* arguments = g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, icon_uri_.c_str(),
                                      pending->title.c_str(), body.c_str(), &actions, &hints, -1);
  g_dbus_connection_call(bus_, kService, kPath, kService, "Notify", arguments, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, &DesktopNotices::on_notified, pending);
}

void DesktopNotices::on_notified(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply != nullptr) {
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    if (!pending->owner_gone()) pending->owner->shown_.insert(id);
  }
  delete pending;
}

void DesktopNotices::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                               GVariant* parameters, gpointer data) {
  auto* self = static_cast<DesktopNotices*>(data);
  if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    if (self->shown_.contains(id) && g_strcmp0(action, kDefaultAction) == 0 && self->on_click_) self->on_click_();
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    self->shown_.erase(id);
  }
}

}  // namespace duvovu::shell
