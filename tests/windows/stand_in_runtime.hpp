#pragma once
// The stand-in WebView2 runtime (webview2_stand_in.cpp) installed into a
// folder and registered the way the Evergreen runtime registers itself for
// one user (HKCU). Needs DUVOVU_WEBVIEW2_STAND_IN, the stand-in's path.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "shell/windows/webview2_loader.hpp"

namespace duvovu::testing {

// The runtime's ClientState entry for this user, as its installer writes it;
// gone again when the guard ends, so other tests see no runtime.
class RegisteredRuntime {
 public:
  explicit RegisteredRuntime(const std::wstring& version_folder) {
    HKEY key = nullptr;
    EXPECT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, shell::webview2::kRuntimeClientState.data(), 0, nullptr, 0,
                                KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const auto bytes = static_cast<DWORD>((version_folder.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(::RegSetValueExW(key, shell::webview2::kRuntimeFolderValue.data(), 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(version_folder.c_str()), bytes),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
  }
  ~RegisteredRuntime() { remove(); }
  RegisteredRuntime(const RegisteredRuntime&) = delete;
  RegisteredRuntime& operator=(const RegisteredRuntime&) = delete;
  static void remove() {
    ::RegDeleteKeyExW(HKEY_CURRENT_USER, shell::webview2::kRuntimeClientState.data(), KEY_WOW64_32KEY, 0);
  }
};

// A runtime installed in `root`\<version>, with the stand-in as its library.
inline std::filesystem::path install_stand_in(const std::filesystem::path& root, const std::string& version) {
  const std::filesystem::path version_folder = root / version;
  const std::filesystem::path library = shell::webview2::runtime_library_in(version_folder);
  std::filesystem::create_directories(library.parent_path());
  std::filesystem::copy_file(std::filesystem::path(DUVOVU_WEBVIEW2_STAND_IN), library);
  return version_folder;
}

}  // namespace duvovu::testing
