#pragma once
// Per-user folders and the credential store.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/secure.hpp"

namespace duvovu::platform {

// The roaming application-data folder (XDG config directory on Linux).
std::optional<std::filesystem::path> roaming_app_data();

enum class CredentialReadError { missing, unavailable };

class CredentialEntry {
 public:
  virtual ~CredentialEntry() = default;
  virtual std::expected<SecretBytes, CredentialReadError> read() = 0;
  virtual bool write(std::span<const std::uint8_t> secret) = 0;
};

// The credential's target name on every platform: the user name, a full stop,
// the service.
inline std::string credential_target(std::string_view service, std::string_view user) {
  std::string target;
  target.reserve(user.size() + 1 + service.size());
  target.append(user).append(".").append(service);
  return target;
}

// A handle for the generic credential (service, user); nothing when the
// credential store cannot make one.
std::unique_ptr<CredentialEntry> open_credential(std::string_view service, std::string_view user);

}  // namespace duvovu::platform
