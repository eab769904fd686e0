#pragma once
// The application icon (icons/32x32.png and icons/128x128.png), compiled in:
// the window's icons and the tray's image.
#include <span>

namespace duvovu::shell {

std::span<const unsigned char> icon_32_png();
std::span<const unsigned char> icon_128_png();

}  // namespace duvovu::shell
