#pragma once
// The user's Internet Settings (their proxy) for a while: the binary
// DefaultConnectionSettings value, written as the Settings app writes it, which
// WinHTTP reads.
#include <windows.h>

#include <string>
#include <vector>

namespace duvovu {

inline constexpr wchar_t kConnections[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
inline constexpr DWORD kManualProxy = 0x2, kScript = 0x4, kDirect = 0x1;

// Sets the user's connection settings for one test; the prefix gets its own back after.
class InternetSettings {
 public:
  InternetSettings(DWORD flags, const std::string& proxy, const std::string& bypass, const std::string& script) {
    ::RegCreateKeyExW(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    DWORD size = 0;
    if (::RegQueryValueExW(key_, L"DefaultConnectionSettings", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
      saved_.resize(size);
      ::RegQueryValueExW(key_, L"DefaultConnectionSettings", nullptr, nullptr, saved_.data(), &size);
    }
    std::vector<BYTE> blob;
    auto word = [&](DWORD value) {
      for (int i = 0; i < 4; ++i) blob.push_back(static_cast<BYTE>(value >> (8 * i)));
    };
    auto text = [&](const std::string& value) {
      word(static_cast<DWORD>(value.size()));
      blob.insert(blob.end(), value.begin(), value.end());
    };
    word(0x46);  // the format's version
    word(1);     // a change counter
    word(flags);
    text(proxy);
    text(bypass);
    text(script);
    blob.resize(blob.size() + 32, 0);
    ::RegSetValueExW(key_, L"DefaultConnectionSettings", 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size()));
  }
  ~InternetSettings() {
    if (saved_.empty())
      ::RegDeleteValueW(key_, L"DefaultConnectionSettings");
    else
      ::RegSetValueExW(key_, L"DefaultConnectionSettings", 0, REG_BINARY, saved_.data(),
                       static_cast<DWORD>(saved_.size()));
    ::RegCloseKey(key_);
  }

 private:
  HKEY key_ = nullptr;
  std::vector<BYTE> saved_;
};

}  // namespace duvovu
