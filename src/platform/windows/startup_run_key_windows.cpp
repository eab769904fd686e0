// Start at sign-in on Windows: a value named after the product under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run whose data is
// "<executable>" --background.
//
// The person can also switch the entry off in Task Manager or in Settings
// (Startup apps). Windows records that beside the Run key, under
// Explorer\StartupApproved\Run, and then skips the entry at sign-in. The
// registration therefore reads as enabled only when the Run value exists and
// is not switched off there, and enabling it removes such a switch, so the
// app's own setting always matches what happens at the next sign-in.
#include <windows.h>

#include <string>
#include <vector>

#include "core/app_identity.hpp"
#include "platform/startup_registration.hpp"
#include "platform/windows/win32_helpers_windows.hpp"

namespace duvovu::platform {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kApprovedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

bool absent(LSTATUS status) { return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND; }

// Deletes `value` under HKCU\`subkey`; true when it is gone, also when it
// (or the key) never existed.
bool delete_value(const wchar_t* subkey, const std::wstring& value) {
  RegistryKey key;
  const LSTATUS opened = ::RegOpenKeyExW(HKEY_CURRENT_USER, subkey, 0, KEY_SET_VALUE, key.out());
  if (absent(opened)) return true;
  if (opened != ERROR_SUCCESS) return false;
  const LSTATUS deleted = ::RegDeleteValueW(key.get(), value.c_str());
  return deleted == ERROR_SUCCESS || absent(deleted);
}

class RunKeyEntry final : public StartupRegistration {
 public:
  RunKeyEntry(std::wstring name, std::filesystem::path executable)
      : name_(std::move(name)), executable_(std::move(executable)) {}

  bool enable() override {
    const std::wstring executable = executable_.wstring();
    // Quoted as one argument; no Windows path holds a quotation mark.
    if (executable.empty() || executable.find(L'"') != std::wstring::npos ||
        executable.find(L'\0') != std::wstring::npos)
      return false;
    const std::wstring command = L"\"" + executable + L"\" --background";

    RegistryKey key;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.out(), nullptr) !=
        ERROR_SUCCESS)
      return false;
    const auto bytes = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
    if (::RegSetValueExW(key.get(), name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                         bytes) != ERROR_SUCCESS)
      return false;
    // Lift a "disabled" switch from Task Manager, or the value would stay inert.
    return delete_value(kApprovedKey, name_);
  }

  bool disable() override { return delete_value(kRunKey, name_) && delete_value(kApprovedKey, name_); }

  std::optional<bool> is_enabled() override {
    DWORD size = 0;
    const LSTATUS run =
        ::RegGetValueW(HKEY_CURRENT_USER, kRunKey, name_.c_str(), RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                       nullptr,
                       nullptr, &size);
    if (absent(run)) return false;
    if (run != ERROR_SUCCESS) return std::nullopt;

    // The switch is a small binary value; Windows marks a disabled entry
    // with an odd first byte (2 = enabled, 3 = disabled).
    DWORD approval_size = 0;
    LSTATUS approved = ::RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, name_.c_str(), RRF_RT_REG_BINARY, nullptr,
                                      nullptr, &approval_size);
    if (absent(approved) || (approved == ERROR_SUCCESS && approval_size == 0)) return true;
    if (approved != ERROR_SUCCESS) return std::nullopt;
    std::vector<BYTE> approval(approval_size);
    approved = ::RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, name_.c_str(), RRF_RT_REG_BINARY, nullptr,
                              approval.data(), &approval_size);
    if (approved != ERROR_SUCCESS) return std::nullopt;
    return approval_size == 0 || (approval[0] & 1) == 0;
  }

 private:
  std::wstring name_;
  std::filesystem::path executable_;
};

}  // namespace

std::unique_ptr<StartupRegistration> make_startup_registration(const std::filesystem::path& executable) {
  static const std::wstring name = *windows::to_wide(kProductName);
  return std::make_unique<RunKeyEntry>(name, executable);
}

}  // namespace duvovu::platform
