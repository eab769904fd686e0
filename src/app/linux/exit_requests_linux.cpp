#include <gio/gio.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/linux/exit_requests_linux.hpp"
#include "core/app_identity.hpp"

namespace duvovu {
namespace {

constexpr const char* kManagerName = "org.gnome.SessionManager";
constexpr const char* kManagerPath = "/org/gnome/SessionManager";
constexpr const char* kManagerInterface = "org.gnome.SessionManager";
constexpr const char* kClientInterface = "org.gnome.SessionManager.ClientPrivate";
constexpr int kCallTimeoutMs = 2000;

class GtkExitRequestWatch final : public ExitRequestWatch {
 public:
  explicit GtkExitRequestWatch(std::function<void()> on_exit_request) : on_exit_request_(std::move(on_exit_request)) {
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      signal_sources_.push_back(g_unix_signal_add(signal_number, &GtkExitRequestWatch::on_signal, this));
    }
    // The session manager names an autostarted client by this id; it is
    // meant for us alone, not for anything we start.
    if (const char* id = std::getenv("DESKTOP_AUTOSTART_ID")) {
      startup_id_ = id;
      ::unsetenv("DESKTOP_AUTOSTART_ID");
    }
    cancellable_ = g_cancellable_new();
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus_ != nullptr) {
      // Subscribed before registering, so an end of session right after the
      // registration is not missed. Only the session manager itself may end
      // the session for us; it sends these signals to its clients alone.
      subscription_ = g_dbus_connection_signal_subscribe(bus_, kManagerName, kClientInterface, nullptr, nullptr,
                                                         nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                         &GtkExitRequestWatch::on_client_signal, this, nullptr);
      g_dbus_connection_call(bus_, kManagerName, kManagerPath, kManagerInterface, "RegisterClient",
                             g_variant_new("(ss)", std::string(kIdentifier).c_str(), startup_id_.c_str()),
                             G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, cancellable_,
                             &GtkExitRequestWatch::on_registered, this);
    }
  }

  ~GtkExitRequestWatch() override {
    for (guint source : signal_sources_) g_source_remove(source);
    // Removing the last watch restores the default action, which would let a
    // late SIGTERM kill the process mid-teardown; the exit is already under way.
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) std::signal(signal_number, SIG_IGN);
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    if (bus_ != nullptr) {
      if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
      if (!client_path_.empty() && !session_ending_) {
        // A quit of our own: leave the session politely.
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, kManagerName, kManagerPath, kManagerInterface, "UnregisterClient",
            g_variant_new("(o)", client_path_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
            nullptr, nullptr);
        if (reply != nullptr) g_variant_unref(reply);
      }
      g_object_unref(bus_);
    }
  }

  void finished() override {
    if (session_ending_) respond(true);
  }

 private:
  static gboolean on_signal(gpointer self) {
    static_cast<GtkExitRequestWatch*>(self)->on_exit_request_();
    return G_SOURCE_CONTINUE;
  }

  static void on_registered(GObject* bus, GAsyncResult* result, gpointer self_pointer) {
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
    if (reply == nullptr) return;  // no session manager here, or cancelled (`self` may be gone)
    auto* self = static_cast<GtkExitRequestWatch*>(self_pointer);
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    self->client_path_ = path;
    g_variant_unref(reply);
  }

  static void on_client_signal(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* signal,
                               GVariant*, gpointer self_pointer) {
    auto* self = static_cast<GtkExitRequestWatch*>(self_pointer);
    if (!self->client_path_.empty() && self->client_path_ != path) return;  // another client of ours
    const std::string name(signal);
    if (name == "QueryEndSession") {
      self->respond(true);  // nothing to save: the session may end
    } else if (name == "EndSession") {
      // Answered once the agent has been shut down (finished()).
      self->session_ending_ = true;
      self->on_exit_request_();
    } else if (name == "Stop") {
      self->session_ending_ = true;
      self->on_exit_request_();
    }
  }

  void respond(bool ok) {
    if (bus_ == nullptr || client_path_.empty()) return;
    GVariant* reply = g_dbus_connection_call_sync(bus_, kManagerName, client_path_.c_str(), kClientInterface,
                                                  "EndSessionResponse", g_variant_new("(bs)", ok, ""), nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
  }

  std::function<void()> on_exit_request_;
  std::vector<guint> signal_sources_;
  std::string startup_id_;
  GCancellable* cancellable_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::string client_path_;
  guint subscription_ = 0;
  bool session_ending_ = false;
};

}  // namespace

std::unique_ptr<ExitRequestWatch> watch_exit_requests(std::function<void()> on_exit_request) {
  return std::make_unique<GtkExitRequestWatch>(std::move(on_exit_request));
}

}  // namespace duvovu
