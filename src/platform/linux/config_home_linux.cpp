#include "platform/linux/config_home_linux.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace duvovu::platform::posix {

std::optional<std::filesystem::path> config_home() {
  // The base directory specification ignores a relative XDG_CONFIG_HOME.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg);
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".config";
  }
  if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/') {
    return std::filesystem::path(user->pw_dir) / ".config";
  }
  return std::nullopt;
}

}  // namespace duvovu::platform::posix
