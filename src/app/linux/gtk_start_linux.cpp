#include <gtk/gtk.h>

#include "app/linux/gtk_start_linux.hpp"

namespace duvovu {

void name_program_for_desktop(std::string_view identifier) {
  // Our windows' class name.
  g_set_prgname(std::string(identifier).c_str());
}

std::string display_failure() {
  const char* name = gdk_get_display_arg_name();
  if (name == nullptr) name = g_getenv("WAYLAND_DISPLAY") != nullptr ? g_getenv("WAYLAND_DISPLAY") : g_getenv("DISPLAY");
  return std::string("cannot open display: ") + (name != nullptr ? name : "");
}

}  // namespace duvovu
