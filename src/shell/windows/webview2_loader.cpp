#include "shell/windows/webview2_loader.hpp"

#include <windows.h>
// after windows.h:
#include <knownfolders.h>
#include <shlobj.h>

#include <array>
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "core/app_identity.hpp"

namespace duvovu::shell::webview2 {
namespace {

// The oldest runtime whose environment speaks the interfaces we declare.
constexpr std::array<unsigned, 4> kOldestRuntime = {86, 0, 616, 0};

// Through the generic function type, which GCC accepts for any cast.
template <class Function>
Function exported(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

HMODULE load_library(const std::filesystem::path& file) {
  // The library's own folder is searched for what it depends on.
  return ::LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

std::optional<std::wstring> runtime_folder_from(HKEY root) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, kRuntimeClientState.data(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::unique_ptr<std::remove_pointer_t<HKEY>, decltype(&::RegCloseKey)> owned(key, &::RegCloseKey);
  DWORD bytes = 0;
  if (::RegGetValueW(key, nullptr, kRuntimeFolderValue.data(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
          ERROR_SUCCESS ||
      bytes < sizeof(wchar_t)) {
    return std::nullopt;
  }
  std::wstring folder(bytes / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(key, nullptr, kRuntimeFolderValue.data(), RRF_RT_REG_SZ, nullptr, folder.data(), &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  folder.resize(bytes / sizeof(wchar_t));
  while (!folder.empty() && folder.back() == L'\0') folder.pop_back();
  if (folder.empty()) return std::nullopt;
  return folder;
}

// The version folder is named for the runtime's version, "120.0.2210.91".
bool recent_enough(const std::filesystem::path& version_folder) {
  const std::string name = version_folder.filename().string();
  std::array<unsigned, 4> version{};
  const char* at = name.data();
  const char* end = name.data() + name.size();
  for (std::size_t part = 0; part < version.size(); ++part) {
    if (part > 0) {
      if (at == end || *at != '.') return false;
      ++at;
    }
    auto [next, error] = std::from_chars(at, end, version[part]);
    if (error != std::errc()) return false;
    at = next;
  }
  return at == end && version >= kOldestRuntime;
}

}  // namespace

std::filesystem::path runtime_library_in(const std::filesystem::path& version_folder) {
#if defined(__aarch64__) || defined(_M_ARM64)
  constexpr const wchar_t* kArchitecture = L"arm64";
#elif defined(__x86_64__) || defined(_M_X64)
  constexpr const wchar_t* kArchitecture = L"x64";
#else
  constexpr const wchar_t* kArchitecture = L"x86";
#endif
  return version_folder / L"EBWebView" / kArchitecture / L"EmbeddedBrowserWebView.dll";
}

Result<std::filesystem::path> installed_runtime_library() {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    const auto folder = runtime_folder_from(root);
    if (!folder) continue;
    std::filesystem::path version_folder = std::filesystem::path(*folder).lexically_normal();
    if (!version_folder.has_filename()) version_folder = version_folder.parent_path();  // a trailing "\\"
    const auto library = runtime_library_in(version_folder);
    std::error_code error;
    if (recent_enough(version_folder) && std::filesystem::is_regular_file(library, error)) return library;
  }
  return fail(std::string(kRuntimeMissing));
}

Result<std::filesystem::path> user_data_folder() {
  PWSTR raw = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
  const std::unique_ptr<wchar_t, decltype(&::CoTaskMemFree)> owned(raw, &::CoTaskMemFree);
  if (FAILED(result) || raw == nullptr || *raw == L'\0') return fail(std::string(kRuntimeFailed));
  return std::filesystem::path(raw) / std::filesystem::path(std::string(kIdentifier)) / L"WebView2";
}

Status create_environment(const std::filesystem::path& app_folder, const std::filesystem::path& user_data,
                          EnvironmentCompletedHandler* handler) {
  // A loader library shipped beside the program takes precedence: it knows
  // runtimes this code has never heard of (fixed-version and preview ones).
  const auto beside = app_folder / L"WebView2Loader.dll";
  std::error_code error;
  if (std::filesystem::is_regular_file(beside, error)) {
    if (HMODULE loader = load_library(beside)) {
      if (auto create = exported<CreateEnvironmentWithOptions>(loader, "CreateCoreWebView2EnvironmentWithOptions")) {
        if (FAILED(create(nullptr, user_data.c_str(), nullptr, handler))) return fail(std::string(kRuntimeFailed));
        return {};
      }
    }
  }

  auto library = installed_runtime_library();
  if (!library) return fail(library.error());
  HMODULE runtime = load_library(*library);
  if (runtime == nullptr) return fail(std::string(kRuntimeFailed));
  auto create = exported<CreateEnvironmentInternal>(runtime, "CreateWebViewEnvironmentWithOptionsInternal");
  if (create == nullptr) return fail(std::string(kRuntimeFailed));
  // true: join a browser process already running on this data folder;
  // 0: the installed (Evergreen) runtime rather than a fixed-version one.
  if (FAILED(create(true, 0, user_data.c_str(), nullptr, handler))) return fail(std::string(kRuntimeFailed));
  return {};
}

}  // namespace duvovu::shell::webview2
