// The tray on Linux: a StatusNotifierItem through libayatana-appindicator,
// which current desktops show and which exports the menu over D-Bus.
//
// Where no StatusNotifierItem host runs, the library falls back to a
// classic system-tray icon; our subclass makes that icon behave like the
// item (the same menu on either click, the tooltip). With neither kind of
// tray on the desktop, the window stays reachable: starting the program again
// (from the application menu, for example) brings it forward.
#include <glib/gstdio.h>
#include <libayatana-appindicator/app-indicator.h>

#include <memory>
#include <string>
#include <vector>

#include "core/app_identity.hpp"
#include "shell/app_icons.hpp"
#include "shell/linux/notices_linux.hpp"
#include "shell/tray.hpp"

namespace duvovu::shell {
namespace {

constexpr const char* kTrayKey = "duvovu-tray";
constexpr const char* kIconName = "corvanta-duvovu-tray";
constexpr const char* kNoticeIconName = "corvanta-duvovu-notice";

class GtkTray;
GtkStatusIcon* make_fallback_icon(AppIndicator* indicator);
void drop_fallback_icon(AppIndicator* indicator, GtkStatusIcon* icon);

}  // namespace
}  // namespace duvovu::shell

// A subclass of the indicator whose only change is the fallback icon.
struct DuvovuIndicator {
  AppIndicator parent;
};
struct DuvovuIndicatorClass {
  AppIndicatorClass parent_class;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcast-function-type"
G_DEFINE_TYPE(DuvovuIndicator, duvovu_indicator, APP_INDICATOR_TYPE)
#pragma GCC diagnostic pop

static void duvovu_indicator_class_init(DuvovuIndicatorClass* klass) {
  klass->parent_class.fallback = duvovu::shell::make_fallback_icon;
  klass->parent_class.unfallback = duvovu::shell::drop_fallback_icon;
}

static void duvovu_indicator_init(DuvovuIndicator*) {}

namespace duvovu::shell {
namespace {

// The icon files the item and the notifications name: tray hosts and
// notification services read them from disk, so the embedded images are
// written to a private folder of ours in the runtime directory.
std::string icon_folder() { return std::string(g_get_user_runtime_dir()) + "/" + std::string(kIdentifier) + ".tray"; }

Result<std::string> write_icon_file(std::span<const unsigned char> png, const char* name) {
  std::string dir = icon_folder();
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return fail("cannot create the tray icon folder");
  std::string file = dir + "/" + name + ".png";
  GError* error = nullptr;
  if (!g_file_set_contents(file.c_str(), reinterpret_cast<const gchar*>(png.data()), static_cast<gssize>(png.size()),
                           &error)) {
    std::string text = error != nullptr ? error->message : "cannot write the tray icon";
    g_clear_error(&error);
    return fail(text);
  }
  return file;
}

// The notifications' icon as a file:// URI; empty (the service's own) when it
// cannot be written.
std::string notice_icon_uri() {
  auto file = write_icon_file(icon_128_png(), kNoticeIconName);
  if (!file) return {};
  gchar* uri = g_filename_to_uri(file->c_str(), nullptr, nullptr);
  std::string text = uri != nullptr ? uri : "";
  g_free(uri);
  return text;
}

GdkPixbuf* pixbuf_from_png(std::span<const unsigned char> png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf != nullptr) g_object_ref(pixbuf);
  }
  g_object_unref(loader);
  return pixbuf;
}

class GtkTray final : public Tray {
 public:
  GtkTray(std::string tooltip, std::function<void(std::string_view)> on_item)
      : tooltip_(std::move(tooltip)), on_item_(std::move(on_item)) {}

  ~GtkTray() override {
    if (indicator_ != nullptr) {
      g_object_set_data(G_OBJECT(indicator_), kTrayKey, nullptr);
      g_object_unref(indicator_);
    }
    if (menu_ != nullptr) g_object_unref(menu_);
    if (pixbuf_ != nullptr) g_object_unref(pixbuf_);
  }

  void notify(std::string_view title, std::string_view body) override {
    if (!notices_) notices_ = std::make_unique<DesktopNotices>(notice_icon_uri(), [this] { on_item_("open"); });
    notices_->show(title, body);
  }

  Status build(std::span<const unsigned char> png) {
    auto icon_file = write_icon_file(png, kIconName);
    if (!icon_file) return fail(icon_file.error());
    const std::string icon_dir = icon_folder();
    pixbuf_ = pixbuf_from_png(png);
    if (pixbuf_ == nullptr) return fail("the tray icon image cannot be read");

    menu_ = gtk_menu_new();
    if (menu_ == nullptr) return fail("cannot create the tray menu");
    g_object_ref_sink(menu_);
    for (const auto& item : kTrayItems) {
      GtkWidget* entry = gtk_menu_item_new_with_label(std::string(item.text).c_str());
      if (entry == nullptr) return fail("cannot create a tray menu item");
      g_object_set_data(G_OBJECT(entry), kTrayKey, const_cast<char*>(item.id.data()));
      g_signal_connect(entry, "activate", G_CALLBACK(&GtkTray::on_activate), this);
      gtk_widget_show(entry);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), entry);
    }

    const std::string id(kIdentifier);
    indicator_ = APP_INDICATOR(g_object_new(duvovu_indicator_get_type(), "id", id.c_str(), "category",
                                            "ApplicationStatus", "icon-theme-path", icon_dir.c_str(), "icon-name",
                                            kIconName, nullptr));
    if (indicator_ == nullptr) return fail("cannot create the tray icon");
    g_object_set_data(G_OBJECT(indicator_), kTrayKey, this);
    app_indicator_set_icon_full(indicator_, kIconName, tooltip_.c_str());
    // Tray hosts show the item's title where an icon would have a tooltip.
    app_indicator_set_title(indicator_, tooltip_.c_str());
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return {};
  }

  GtkStatusIcon* make_status_icon() {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkStatusIcon* icon = gtk_status_icon_new_from_pixbuf(pixbuf_);
    gtk_status_icon_set_tooltip_text(icon, tooltip_.c_str());
    gtk_status_icon_set_title(icon, tooltip_.c_str());
    g_signal_connect(icon, "activate", G_CALLBACK(&GtkTray::on_left_click), this);
    g_signal_connect(icon, "popup-menu", G_CALLBACK(&GtkTray::on_right_click), this);
    gtk_status_icon_set_visible(icon, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return icon;
  }

 private:
  static void on_activate(GtkMenuItem* entry, gpointer self) {
    auto* tray = static_cast<GtkTray*>(self);
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(entry), kTrayKey));
    if (id != nullptr && tray->on_item_) tray->on_item_(id);
  }

  void pop_up(GtkStatusIcon* icon, guint button, guint32 time) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_menu_popup(GTK_MENU(menu_), nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  static void on_left_click(GtkStatusIcon* icon, gpointer self) {
    static_cast<GtkTray*>(self)->pop_up(icon, 1, gtk_get_current_event_time());
  }
  static void on_right_click(GtkStatusIcon* icon, guint button, guint32 time, gpointer self) {
    static_cast<GtkTray*>(self)->pop_up(icon, button, time);
  }

  std::string tooltip_;
  std::function<void(std::string_view)> on_item_;
  // Made at the first notification.
  std::unique_ptr<DesktopNotices> notices_;
  GtkWidget* menu_ = nullptr;
  GdkPixbuf* pixbuf_ = nullptr;
  AppIndicator* indicator_ = nullptr;
};

GtkStatusIcon* make_fallback_icon(AppIndicator* indicator) {
  auto* tray = static_cast<GtkTray*>(g_object_get_data(G_OBJECT(indicator), kTrayKey));
  return tray != nullptr ? tray->make_status_icon() : nullptr;
}

void drop_fallback_icon(AppIndicator*, GtkStatusIcon* icon) {
  if (icon == nullptr) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_status_icon_set_visible(icon, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(icon);
}

}  // namespace

Result<std::unique_ptr<Tray>> create_tray(std::span<const unsigned char> icon_png, std::string_view tooltip,
                                          std::function<void(std::string_view id)> on_item) {
  auto tray = std::make_unique<GtkTray>(std::string(tooltip), std::move(on_item));
  if (auto built = tray->build(icon_png); !built) return fail(built.error());
  return std::unique_ptr<Tray>(std::move(tray));
}

}  // namespace duvovu::shell
