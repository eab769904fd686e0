// Windows side of the per-user folders and the credential store.
//
// The storage key is one generic credential in the user's Credential
// Manager: target "<user>.<identifier>", user name as given, the raw key as
// its blob, persisted for the user across logons and machines
// (CRED_PERSIST_ENTERPRISE) so it follows a roaming profile together with the
// agent's data under Roaming AppData.
#include <windows.h>
// after windows.h:
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <wincred.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/storage.hpp"
#include "platform/windows/win32_helpers_windows.hpp"

namespace duvovu::platform {

using windows::to_wide;

std::optional<std::filesystem::path> roaming_app_data() {
  PWSTR raw = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw);
  // The buffer is ours to free whatever the call returned, failures included.
  const std::unique_ptr<wchar_t, decltype(&::CoTaskMemFree)> owned(raw, &::CoTaskMemFree);
  if (FAILED(result) || raw == nullptr || *raw == L'\0') return std::nullopt;
  std::filesystem::path path(raw);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

namespace {

// ---- Credential Manager -------------------------------------------------------

constexpr const wchar_t* kComment = L"Corvanta Duvovu storage key";

class GenericCredential final : public CredentialEntry {
 public:
  GenericCredential(std::wstring target, std::wstring user) : target_(std::move(target)), user_(std::move(user)) {}

  std::expected<SecretBytes, CredentialReadError> read() override {
    PCREDENTIALW raw = nullptr;
    if (!::CredReadW(target_.c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
      // Only "no such entry" means missing; a locked, unreachable or
      // unusable store must never pass for a fresh installation.
      const DWORD error = ::GetLastError();
      if (raw != nullptr) ::CredFree(raw);
      return std::unexpected(error == ERROR_NOT_FOUND ? CredentialReadError::missing
                                                      : CredentialReadError::unavailable);
    }
    // The blob is wiped in place before Windows gets the memory back.
    const std::unique_ptr<CREDENTIALW, void (*)(PCREDENTIALW)> credential(raw, [](PCREDENTIALW c) {
      if (c->CredentialBlob != nullptr) wipe(c->CredentialBlob, c->CredentialBlobSize);
      ::CredFree(c);
    });
    SecretBytes secret(credential->CredentialBlobSize);
    if (credential->CredentialBlobSize != 0) {
      if (credential->CredentialBlob == nullptr) return std::unexpected(CredentialReadError::unavailable);
      std::memcpy(secret.span().data(), credential->CredentialBlob, credential->CredentialBlobSize);
    }
    return secret;
  }

  bool write(std::span<const std::uint8_t> secret) override {
    if (secret.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE) return false;
    // CREDENTIALW wants a writable blob; it gets a copy that wipes itself.
    SecretBytes blob(secret.size());
    if (!secret.empty()) std::memcpy(blob.span().data(), secret.data(), secret.size());

    CREDENTIALW credential{};
    credential.Flags = 0;
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target_.data();
    credential.Comment = const_cast<LPWSTR>(kComment);
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = blob.empty() ? nullptr : blob.span().data();
    credential.Persist = CRED_PERSIST_ENTERPRISE;
    credential.AttributeCount = 0;
    credential.Attributes = nullptr;
    credential.TargetAlias = nullptr;
    credential.UserName = user_.data();
    return ::CredWriteW(&credential, 0) != FALSE;
  }

 private:
  std::wstring target_;
  std::wstring user_;
};

}  // namespace

std::unique_ptr<CredentialEntry> open_credential(std::string_view service, std::string_view user) {
  if (service.empty() || user.empty()) return nullptr;
  auto wide_target = to_wide(credential_target(service, user));
  auto wide_user = to_wide(user);
  if (!wide_target || !wide_user || wide_target->size() > CRED_MAX_GENERIC_TARGET_NAME_LENGTH ||
      wide_user->size() > CRED_MAX_USERNAME_LENGTH)
    return nullptr;
  return std::make_unique<GenericCredential>(std::move(*wide_target), std::move(*wide_user));
}

}  // namespace duvovu::platform
