#pragma once
// Start at sign-in: the program registered to launch with "--background".
#include <filesystem>
#include <memory>
#include <optional>

namespace duvovu::platform {

class StartupRegistration {
 public:
  virtual ~StartupRegistration() = default;
  virtual bool enable() = 0;
  virtual bool disable() = 0;
  // Nothing when the registration cannot be read.
  virtual std::optional<bool> is_enabled() = 0;
};

std::unique_ptr<StartupRegistration> make_startup_registration(const std::filesystem::path& executable);

}  // namespace duvovu::platform
