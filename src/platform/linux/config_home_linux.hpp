#pragma once
// The user's config folder by the XDG base directory rules, read afresh on
// every call: $XDG_CONFIG_HOME when absolute, else ~/.config from $HOME or the
// password database. Both the agent's data and the autostart entry live here.
#include <filesystem>
#include <optional>

namespace duvovu::platform::posix {

std::optional<std::filesystem::path> config_home();

}  // namespace duvovu::platform::posix
