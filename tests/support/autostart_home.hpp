#pragma once
// A throw-away home for start-at-sign-in tests on Linux: HOME and
// XDG_CONFIG_HOME point into it while the object lives, and `entry` is where
// the autostart entry goes.
#include <filesystem>
#include <random>
#include <string>

#include "scoped_variable.hpp"

namespace duvovu::testing {

struct AutostartHome {
  std::filesystem::path home = make_home();
  ScopedVariable home_variable{"HOME", home.string()};
  ScopedVariable config_variable{"XDG_CONFIG_HOME", (home / "config").string()};
  std::filesystem::path entry = home / "config/autostart/com.quenrich.corvanta.bridge.desktop";

  AutostartHome() = default;
  AutostartHome(const AutostartHome&) = delete;
  AutostartHome& operator=(const AutostartHome&) = delete;
  ~AutostartHome() {
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }

 private:
  static std::filesystem::path make_home() {
    std::random_device random;
    auto dir = std::filesystem::temp_directory_path() / ("duvovu-home-" + std::to_string(random()));
    std::filesystem::create_directories(dir);
    return dir;
  }
};

}  // namespace duvovu::testing
