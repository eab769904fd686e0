#include "shell/windows/webview2_loader_windows.hpp"

#include <windows.h>
// after windows.h:
#include <knownfolders.h>
#include <shlobj.h>

#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "core/app_identity.hpp"

namespace duvovu::shell::webview2 {
namespace {

namespace fs = std::filesystem;

// The oldest runtime whose environment speaks the interfaces we declare.
constexpr std::array<unsigned, 4> kOldestRuntime = {86, 0, 616, 0};
// The runtime's own entry point: an installed runtime, or one in a folder
// given by the variable or the policy (a fixed-version runtime).
constexpr int kInstalledRuntime = 0;
constexpr int kFixedVersionRuntime = 1;

// Through the generic function type, which GCC accepts for any cast.
template <class Function>
Function exported(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

HMODULE load_library(const fs::path& file) {
  // The library's own folder is searched for what it depends on.
  return ::LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// A text value without its terminator. RegGetValueW expands a REG_EXPAND_SZ
// value itself and hands it over as REG_SZ.
std::optional<std::wstring> text_value(HKEY root, const std::wstring& key, std::wstring_view name, DWORD view) {
  HKEY opened = nullptr;
  if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) return std::nullopt;
  std::unique_ptr<std::remove_pointer_t<HKEY>, decltype(&::RegCloseKey)> owned(opened, &::RegCloseKey);
  const std::wstring value_name(name);
  constexpr DWORD kText = RRF_RT_REG_SZ;
  DWORD bytes = 0;
  if (::RegGetValueW(opened, nullptr, value_name.c_str(), kText, nullptr, nullptr, &bytes) != ERROR_SUCCESS ||
      bytes < sizeof(wchar_t)) {
    return std::nullopt;
  }
  std::wstring text(bytes / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(opened, nullptr, value_name.c_str(), kText, nullptr, text.data(), &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  text.resize(bytes / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::wstring> variable(std::wstring_view name) {
  const std::wstring variable_name(name);
  const DWORD length = ::GetEnvironmentVariableW(variable_name.c_str(), nullptr, 0);
  if (length <= 1) return std::nullopt;
  std::wstring text(length, L'\0');
  const DWORD written = ::GetEnvironmentVariableW(variable_name.c_str(), text.data(), length);
  if (written == 0 || written >= length) return std::nullopt;
  text.resize(written);
  return text;
}

// A folder as written ("C:\\Runtime\\", "Runtime"): without a trailing
// separator, and a relative one taken from the program's folder.
fs::path folder_from(const std::wstring& text, const fs::path& program_folder) {
  fs::path folder = fs::path(text).lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();
  if (folder.is_relative()) folder = (program_folder / folder).lexically_normal();
  return folder;
}

bool has_library(const fs::path& runtime_folder) {
  std::error_code error;
  return fs::is_regular_file(runtime_library_in(runtime_folder), error);
}

// An installed version folder is named for its version, "120.0.2210.91".
bool recent_enough(const fs::path& version_folder) {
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

std::optional<fs::path> pinned_by_policy(const fs::path& executable) {
  const std::wstring key(kBrowserFolderPolicy);
  const std::wstring program_name = executable.filename().wstring();
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (std::wstring_view name : {std::wstring_view(program_name), std::wstring_view(L"*")}) {
      if (auto text = text_value(root, key, name, 0)) {
        fs::path folder = folder_from(*text, executable.parent_path());
        if (has_library(folder)) return folder;
      }
    }
  }
  return std::nullopt;
}

std::optional<fs::path> installed_channel(std::wstring_view channel) {
  const std::wstring key = std::wstring(kClientStateRoot) + std::wstring(channel);
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    if (auto text = text_value(root, key, kRuntimeFolderValue, KEY_WOW64_32KEY)) {
      fs::path folder = fs::path(*text).lexically_normal();
      if (!folder.has_filename()) folder = folder.parent_path();  // a trailing "\\"
      if (recent_enough(folder) && has_library(folder)) return folder;
    }
  }
  return std::nullopt;
}

// Microsoft's loader library beside the program, if there is one and it
// takes the request.
bool started_by_loader_beside(const fs::path& program_folder, const fs::path& user_data,
                              EnvironmentCompletedHandler* handler) {
  const fs::path beside = program_folder / L"WebView2Loader.dll";
  std::error_code error;
  if (!fs::is_regular_file(beside, error)) return false;
  HMODULE loader = load_library(beside);
  if (loader == nullptr) return false;
  auto create = exported<CreateEnvironmentWithOptions>(loader, "CreateCoreWebView2EnvironmentWithOptions");
  return create != nullptr && SUCCEEDED(create(nullptr, user_data.c_str(), nullptr, handler));
}

}  // namespace

fs::path runtime_library_in(const fs::path& runtime_folder) {
#if defined(__aarch64__) || defined(_M_ARM64)
  constexpr const wchar_t* kArchitecture = L"arm64";
#elif defined(__x86_64__) || defined(_M_X64)
  constexpr const wchar_t* kArchitecture = L"x64";
#else
  constexpr const wchar_t* kArchitecture = L"x86";
#endif
  return runtime_folder / L"EBWebView" / kArchitecture / L"EmbeddedBrowserWebView.dll";
}

std::string_view shown_text(RuntimeFailure failure) {
  return failure == RuntimeFailure::missing ? kRuntimeMissing : kRuntimeFailed;
}

std::optional<FoundRuntime> find_runtime(const fs::path& executable) {
  if (auto text = variable(kBrowserFolderVariable)) {
    const fs::path folder = folder_from(*text, executable.parent_path());
    if (has_library(folder)) return FoundRuntime{runtime_library_in(folder), RuntimeSource::variable};
  }
  if (auto folder = pinned_by_policy(executable)) {
    return FoundRuntime{runtime_library_in(*folder), RuntimeSource::policy};
  }
  for (std::size_t index = 0; index < kChannels.size(); ++index) {
    if (auto folder = installed_channel(kChannels[index])) {
      return FoundRuntime{runtime_library_in(*folder), index == 0 ? RuntimeSource::stable : RuntimeSource::preview};
    }
  }
  return std::nullopt;
}

Result<fs::path> user_data_folder() {
  PWSTR raw = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
  const std::unique_ptr<wchar_t, decltype(&::CoTaskMemFree)> owned(raw, &::CoTaskMemFree);
  if (FAILED(result) || raw == nullptr || *raw == L'\0') return fail(std::string(kRuntimeFailed));
  return fs::path(raw) / fs::path(std::string(kIdentifier)) / L"WebView2";
}

std::expected<void, RuntimeFailure> create_environment(const fs::path& executable, const fs::path& user_data,
                                                      EnvironmentCompletedHandler* handler) {
  // A loader library shipped beside the program knows runtimes this code
  // has never heard of; one that is broken or refuses leaves the search to us.
  if (started_by_loader_beside(executable.parent_path(), user_data, handler)) return {};

  auto runtime = find_runtime(executable);
  if (!runtime) return std::unexpected(RuntimeFailure::missing);
  HMODULE library = load_library(runtime->library);
  if (library == nullptr) return std::unexpected(RuntimeFailure::failed);
  auto create = exported<CreateEnvironmentInternal>(library, "CreateWebViewEnvironmentWithOptionsInternal");
  if (create == nullptr) return std::unexpected(RuntimeFailure::failed);
  const bool pinned = runtime->source == RuntimeSource::variable || runtime->source == RuntimeSource::policy;
  // true: join a browser process already running on this data folder.
  if (FAILED(create(true, pinned ? kFixedVersionRuntime : kInstalledRuntime, user_data.c_str(), nullptr, handler))) {
    return std::unexpected(RuntimeFailure::failed);
  }
  return {};
}

}  // namespace duvovu::shell::webview2
