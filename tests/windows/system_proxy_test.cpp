// The system's proxy settings as WinHTTP reads them from the user's Internet
// Settings (the binary DefaultConnectionSettings value, written here as the
// Settings app writes it), and the route they give an address.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "update/system_proxy.hpp"

namespace duvovu {
namespace {

constexpr wchar_t kConnections[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr DWORD kManualProxy = 0x2, kScript = 0x4, kDirect = 0x1;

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

const ProxyRoute kDirectRoute{ProxyRoute::Kind::direct, {}};

TEST(SystemProxy, StaticProxyWithItsBypassList) {
  InternetSettings settings(kDirect | kManualProxy, "http=web.corp:80;https=proxy.corp:8443", "*.intra;<local>", "");
  EXPECT_EQ(system_proxy_route("https://releases.example/latest.json"),
            (ProxyRoute{ProxyRoute::Kind::through, "http://proxy.corp:8443"}));
  EXPECT_EQ(system_proxy_route("https://files.intra/latest.json"), kDirectRoute);
  EXPECT_EQ(system_proxy_route("https://releases/latest.json"), kDirectRoute);
}

TEST(SystemProxy, NoProxySettingGoesDirect) {
  InternetSettings settings(kDirect, "", "", "");
  EXPECT_EQ(system_proxy_route("https://releases.example/latest.json"), kDirectRoute);
}

// The script's address answers nothing: no way out is guessed.
TEST(SystemProxy, AConfigurationScriptThatCannotBeHadFailsTheRequest) {
  InternetSettings settings(kDirect | kScript | kManualProxy, "proxy.corp:8080", "", "http://127.0.0.1:9/proxy.pac");
  EXPECT_EQ(system_proxy_route("https://releases.example/latest.json"), std::nullopt);
}

TEST(SystemProxy, TheProxyVariablesComeFirst) {
  InternetSettings settings(kDirect | kManualProxy, "proxy.corp:8080", "", "");
  ::_putenv_s("HTTPS_PROXY", "http://envproxy:3128");
  const auto route = system_proxy_route("https://releases.example/latest.json");
  ::_putenv_s("HTTPS_PROXY", "");
  EXPECT_EQ(route, (ProxyRoute{ProxyRoute::Kind::environment, {}}));
}

}  // namespace
}  // namespace duvovu
