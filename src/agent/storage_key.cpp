#include "agent/storage_key.hpp"

#include <system_error>

#include "core/app_identity.hpp"
#include "core/base64.hpp"
#include "platform/random.hpp"
#include "platform/storage.hpp"

namespace duvovu {

namespace {

// Written by the agent once it has received a storage key. Either one
// surviving without the credential entry means the entry was lost, not that
// this is a fresh installation.
constexpr const char* kInstallationMarkers[] = {"private/key", "settings/key"};

bool installation_marked(const std::filesystem::path& storage_dir) {
  for (const char* marker : kInstallationMarkers) {
    std::error_code error;
    // Anything by that name counts, a directory as much as a file; a check
    // that cannot be made counts as absent.
    if (std::filesystem::exists(storage_dir / marker, error) && !error) return true;
  }
  return false;
}

}  // namespace

Result<std::filesystem::path> storage_directory(std::string_view identifier) {
  const std::optional<std::filesystem::path> base = platform::roaming_app_data();
  if (!base) return fail(text::kCannotLocateStorage);

  std::filesystem::path dir = *base / std::filesystem::path(identifier);
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error || !std::filesystem::is_directory(dir, error) || error) return fail(text::kCannotCreateStorage);
  return dir;
}

Result<SecretBytes> obtain_storage_key(std::string_view identifier, const std::filesystem::path& storage_dir) {
  const std::unique_ptr<platform::CredentialEntry> entry = platform::open_credential(identifier, kCredentialUser);
  if (!entry) return fail(text::kCredentialUnavailable);

  auto stored = entry->read();
  if (stored) {
    // A secret of another length is not ours to repair: it is refused and
    // left exactly as it is.
    if (stored->size() != kStorageKeyBytes) return fail(text::kUnlockCredentialStore);
    return std::move(*stored);
  }
  if (stored.error() != platform::CredentialReadError::missing) return fail(text::kUnlockCredentialStore);

  if (installation_marked(storage_dir)) return fail(text::kCredentialMissing);

  SecretBytes key(kStorageKeyBytes);
  if (!platform::random_bytes(key.span()) || !entry->write(key.span())) {
    key.clear();
    return fail(text::kCannotSaveCredential);
  }
  return key;
}

SecretText key_text(std::span<const std::uint8_t> key) { return SecretText(encode_base64(key)); }

}  // namespace duvovu
