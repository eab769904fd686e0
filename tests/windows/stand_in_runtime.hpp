#pragma once
// The stand-in WebView2 runtime (webview2_stand_in.cpp) installed into a
// folder and made known the ways a runtime is found: registered as an
// installed channel for one user (HKCU), named by the variable, or pinned by
// the per-user policy. Needs DUVOVU_WEBVIEW2_STAND_IN, the stand-in's path.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "shell/windows/webview2_loader_windows.hpp"

namespace duvovu::testing {

// A channel's ClientState entry for this user, as the runtime's installer
// writes it (the stable runtime unless told); gone again when the guard
// ends, so other tests see no runtime.
class RegisteredRuntime {
 public:
  explicit RegisteredRuntime(const std::wstring& version_folder,
                             std::wstring_view channel = shell::webview2::kChannels[0])
      : key_(std::wstring(shell::webview2::kClientStateRoot) + std::wstring(channel)) {
    HKEY key = nullptr;
    EXPECT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                                nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const auto bytes = static_cast<DWORD>((version_folder.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(::RegSetValueExW(key, shell::webview2::kRuntimeFolderValue.data(), 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(version_folder.c_str()), bytes),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
  }
  ~RegisteredRuntime() { ::RegDeleteKeyExW(HKEY_CURRENT_USER, key_.c_str(), KEY_WOW64_32KEY, 0); }
  RegisteredRuntime(const RegisteredRuntime&) = delete;
  RegisteredRuntime& operator=(const RegisteredRuntime&) = delete;

  // No channel registered for this user.
  static void remove_all() {
    for (auto channel : shell::webview2::kChannels) {
      const std::wstring key = std::wstring(shell::webview2::kClientStateRoot) + std::wstring(channel);
      ::RegDeleteKeyExW(HKEY_CURRENT_USER, key.c_str(), KEY_WOW64_32KEY, 0);
    }
  }

 private:
  std::wstring key_;
};

// The per-user BrowserExecutableFolder policy with one value while it lives.
class RuntimePolicy {
 public:
  RuntimePolicy(const std::wstring& value_name, const std::wstring& folder) {
    const std::wstring key(shell::webview2::kBrowserFolderPolicy);
    const auto bytes = static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), value_name.c_str(), REG_SZ, folder.c_str(), bytes),
              ERROR_SUCCESS);
  }
  ~RuntimePolicy() {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, std::wstring(shell::webview2::kBrowserFolderPolicy).c_str());
  }
  RuntimePolicy(const RuntimePolicy&) = delete;
  RuntimePolicy& operator=(const RuntimePolicy&) = delete;
};

// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER set in this process while it lives.
class RuntimeVariable {
 public:
  explicit RuntimeVariable(const std::wstring& folder) {
    ::SetEnvironmentVariableW(std::wstring(shell::webview2::kBrowserFolderVariable).c_str(), folder.c_str());
  }
  ~RuntimeVariable() {
    ::SetEnvironmentVariableW(std::wstring(shell::webview2::kBrowserFolderVariable).c_str(), nullptr);
  }
  RuntimeVariable(const RuntimeVariable&) = delete;
  RuntimeVariable& operator=(const RuntimeVariable&) = delete;
};

// A runtime installed in `root`\<folder name>, with the stand-in as its
// library; the folder is named for a version for an installed runtime.
inline std::filesystem::path install_stand_in(const std::filesystem::path& root, const std::string& folder_name) {
  const std::filesystem::path runtime_folder = root / folder_name;
  const std::filesystem::path library = shell::webview2::runtime_library_in(runtime_folder);
  std::filesystem::create_directories(library.parent_path());
  std::filesystem::copy_file(std::filesystem::path(DUVOVU_WEBVIEW2_STAND_IN), library);
  return runtime_folder;
}

}  // namespace duvovu::testing
