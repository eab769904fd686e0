#pragma once
// The notification-area icon and its menu of three items. The menu opens on
// a left click as well as a right one; choosing an item calls `on_item` with
// its id on the UI thread. The tray also tells the person things while the
// window is out of sight: on Linux as a desktop notification, on Windows as
// the icon's balloon; a click on one chooses "open".
#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "core/result.hpp"

namespace duvovu::shell {

struct TrayItem {
  std::string_view id;
  std::string_view text;
};

inline constexpr std::array<TrayItem, 3> kTrayItems{{
    {"open", "Open Corvanta Duvovu"},
    {"pause", "Pause or resume sharing"},
    {"quit", "Quit Corvanta Duvovu"},
}};

class Tray {
 public:
  virtual ~Tray() = default;
  // Shows one notification with the product's name and icon; never waits.
  // Failures are silent: a desktop without a notification service shows
  // nothing, and the window still has everything.
  virtual void notify(std::string_view title, std::string_view body) = 0;
};

// `icon_png`: the application's window icon (32 × 32) as PNG bytes.
Result<std::unique_ptr<Tray>> create_tray(std::span<const unsigned char> icon_png, std::string_view tooltip,
                                          std::function<void(std::string_view id)> on_item);

}  // namespace duvovu::shell
