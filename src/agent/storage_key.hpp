#pragma once
// The agent's storage directory and its 32-byte storage key, kept in the
// operating system's credential store and created only for a fresh install.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/result.hpp"
#include "core/secure.hpp"

namespace duvovu {

inline constexpr std::size_t kStorageKeyBytes = 32;

namespace text {
inline constexpr const char* kCannotLocateStorage = "Cannot locate Duvovu storage";
inline constexpr const char* kCannotCreateStorage = "Cannot create Duvovu storage";
inline constexpr const char* kCredentialUnavailable = "Credential storage is unavailable";
inline constexpr const char* kUnlockCredentialStore =
    "Unlock your operating system credential store, then restart Duvovu.";
inline constexpr const char* kCredentialMissing =
    "Duvovu's saved credential is missing. Restore it before reconnecting this installation.";
inline constexpr const char* kCannotSaveCredential = "Cannot save Duvovu's credential in the operating system";
}  // namespace text

// The roaming application-data folder joined with `identifier`, created with its parents.
Result<std::filesystem::path> storage_directory(std::string_view identifier);

// Reads the key from the credential entry (service = identifier); on a fresh
// installation (no entry, no marker file) draws and saves a new one.
Result<SecretBytes> obtain_storage_key(std::string_view identifier, const std::filesystem::path& storage_dir);

// Standard base64 with padding: always 44 characters for 32 bytes.
SecretText key_text(std::span<const std::uint8_t> key);

}  // namespace duvovu
