#pragma once
// Desktop notifications through the session bus's org.freedesktop.Notifications:
// the product's name and icon, and a "default" action, which a click on the
// notification invokes. Only our own notifications' actions, sent by the
// notification service, are heeded. UI thread only; nothing here waits for
// the service.
#include <gio/gio.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace duvovu::shell {

class DesktopNotices {
 public:
  // `icon_uri`: a file:// URI of the product's icon. `on_click` runs on the
  // UI thread when the person clicks one of our notifications.
  DesktopNotices(std::string icon_uri, std::function<void()> on_click);
  ~DesktopNotices();
  DesktopNotices(const DesktopNotices&) = delete;
  DesktopNotices& operator=(const DesktopNotices&) = delete;

  void show(std::string_view title, std::string_view body);

 private:
  struct Pending;
  static void on_capabilities(GObject* source, GAsyncResult* result, gpointer pending);
  static void on_notified(GObject* source, GAsyncResult* result, gpointer pending);
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                        GVariant* parameters, gpointer self);
  void send(Pending* pending, bool markup);

  std::string icon_uri_;
  std::function<void()> on_click_;
  GDBusConnection* bus_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  guint subscription_ = 0;
  // Notifications of ours the service still shows.
  std::set<guint32> shown_;
};

}  // namespace duvovu::shell
