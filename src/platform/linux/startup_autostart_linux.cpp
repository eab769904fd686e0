// Start at sign-in on Linux: an XDG autostart entry in the user's config
// folder ($XDG_CONFIG_HOME/autostart, by default ~/.config/autostart) that
// launches this executable with "--background". GLib's key-file code writes
// and reads the entry, so the format's escaping and parsing are its own.
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <system_error>

#include "core/app_identity.hpp"
#include "platform/linux/config_home_linux.hpp"
#include "platform/startup_registration.hpp"

namespace duvovu::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEntryGroup = G_KEY_FILE_DESKTOP_GROUP;

struct KeyFileDeleter {
  void operator()(GKeyFile* file) const noexcept { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

std::optional<fs::path> entry_path() {
  auto base = posix::config_home();
  if (!base) return std::nullopt;
  return *base / "autostart" / (std::string(kIdentifier) + ".desktop");
}

// Entry values are UTF-8 text without control characters; a path that is
// not cannot be registered faithfully.
bool fits_entry(const std::string& text) {
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) &&
         std::ranges::none_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// The Exec value for `executable --background`, before the key file's own
// string escaping (which doubles each backslash once more). The path is one
// quoted argument: '"', '`', '$' and '\' get a backslash, '%' is written "%%".
std::string exec_value(const std::string& executable) {
  std::string quoted = "\"";
  for (const char c : executable) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\" --background";
}

class AutostartEntry final : public StartupRegistration {
 public:
  explicit AutostartEntry(fs::path executable) : executable_(std::move(executable)) {}

  bool enable() override {
    const auto path = entry_path();
    const std::string executable = executable_.string();
    if (!path || executable.empty() || !fits_entry(executable)) return false;
    std::error_code error;
    fs::create_directories(path->parent_path(), error);
    if (error) return false;

    KeyFile entry(g_key_file_new());
    g_key_file_set_string(entry.get(), kEntryGroup, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
    g_key_file_set_string(entry.get(), kEntryGroup, G_KEY_FILE_DESKTOP_KEY_NAME, std::string(kProductName).c_str());
    g_key_file_set_string(entry.get(), kEntryGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, exec_value(executable).c_str());
    g_key_file_set_boolean(entry.get(), kEntryGroup, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
    g_key_file_set_boolean(entry.get(), kEntryGroup, "X-GNOME-Autostart-enabled", TRUE);
    gsize length = 0;
    gchar* data = g_key_file_to_data(entry.get(), &length, nullptr);
    // Written to a temporary file and renamed over the entry: a session that
    // reads it at sign-in never sees half an entry.
    const bool written = g_file_set_contents(path->c_str(), data, static_cast<gssize>(length), nullptr);
    g_free(data);
    return written;
  }

  bool disable() override {
    const auto path = entry_path();
    if (!path) return false;
    // No entry, or no autostart folder at all, already means "not started at sign-in".
    return unlink(path->c_str()) == 0 || errno == ENOENT || errno == ENOTDIR;
  }

  std::optional<bool> is_enabled() override {
    const auto path = entry_path();
    if (!path) return std::nullopt;
    std::error_code error;
    const auto type = fs::status(*path, error).type();
    if (type == fs::file_type::not_found) return false;
    if (type != fs::file_type::regular) return std::nullopt;
    KeyFile entry(g_key_file_new());
    if (!g_key_file_load_from_file(entry.get(), path->c_str(), G_KEY_FILE_NONE, nullptr)) return std::nullopt;
    // Hidden=true is how a desktop entry says "treat me as deleted".
    GError* missing = nullptr;
    const bool hidden = g_key_file_get_boolean(entry.get(), kEntryGroup, G_KEY_FILE_DESKTOP_KEY_HIDDEN, &missing);
    if (missing != nullptr) g_error_free(missing);
    return !hidden;
  }

 private:
  fs::path executable_;
};

}  // namespace

std::unique_ptr<StartupRegistration> make_startup_registration(const fs::path& executable) {
  return std::make_unique<AutostartEntry>(executable);
}

}  // namespace duvovu::platform
