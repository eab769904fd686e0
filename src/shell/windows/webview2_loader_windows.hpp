#pragma once
// Starts a WebView2 environment without the SDK's loader library. A
// WebView2Loader.dll beside the executable is tried first; when it is absent
// or fails, the runtime is looked for where Microsoft's loader looks:
//   1. the folder named by the WEBVIEW2_BROWSER_EXECUTABLE_FOLDER variable;
//   2. the BrowserExecutableFolder policy (HKLM, then HKCU), value named by
//      the executable's file name, else "*";
//   3. the stable Evergreen runtime's EdgeUpdate ClientState entry (HKLM,
//      then HKCU, 32-bit registry view);
//   4. the same entry of the preview channels: Beta, Dev, Canary.
// A source whose folder holds no runtime library is passed over. The found
// runtime's EmbeddedBrowserWebView.dll is asked for the environment directly.
// Loaded libraries stay loaded for the life of the process: the environment
// and everything made from it live in them.
#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "shell/windows/webview2_api_windows.hpp"

namespace duvovu::shell::webview2 {

// Shown in the window when no usable runtime is installed.
inline constexpr std::string_view kRuntimeMissing =
    "WebView2 is needed to show the Corvanta Duvovu window. Install the Evergreen WebView2 Runtime from "
    "Microsoft's \"Microsoft Edge WebView2\" download page, then start Corvanta Duvovu again.";
// Shown when a runtime is there but the window's page could not be started
// on it, tries included. Nothing says the installation is at fault.
inline constexpr std::string_view kRuntimeFailed =
    "The WebView2 Runtime on this computer did not start the window's page, also when tried again. "
    "Corvanta Duvovu keeps running in the notification area; quit it there and start it again to try once more.";

// Why no environment could be started: without a runtime there is nothing
// to try again; a runtime that failed may pass on a later try.
enum class RuntimeFailure { missing, failed };

// The sentence the window shows for the failure.
std::string_view shown_text(RuntimeFailure failure);

// The variable and the policy an administrator pins a runtime folder with.
inline constexpr std::wstring_view kBrowserFolderVariable = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
inline constexpr std::wstring_view kBrowserFolderPolicy =
    L"Software\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder";

// Where each channel's EdgeUpdate ClientState entry names its installed
// version folder: the stable runtime first, then Beta, Dev and Canary.
inline constexpr std::wstring_view kClientStateRoot = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\";
inline constexpr std::array<std::wstring_view, 4> kChannels = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // stable Evergreen runtime
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // Beta
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // Dev
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // Canary
};
inline constexpr std::wstring_view kRuntimeFolderValue = L"EBWebView";

// The runtime library inside a runtime folder (an installed version folder
// or a fixed-version one), for this program's architecture.
std::filesystem::path runtime_library_in(const std::filesystem::path& runtime_folder);

enum class RuntimeSource { variable, policy, stable, preview };

struct FoundRuntime {
  std::filesystem::path library;
  RuntimeSource source;
};

// The runtime a program named `executable` uses; nothing when none is installed.
std::optional<FoundRuntime> find_runtime(const std::filesystem::path& executable);

// %LOCALAPPDATA%\<identifier>\WebView2: the browser profile never goes
// beside the executable, which sits in a folder the user may not write to.
Result<std::filesystem::path> user_data_folder();

// Starts creating an environment with `user_data` as its data folder;
// `handler` is invoked once it exists (or has failed). `executable` is our
// program: a WebView2Loader.dll would sit beside it, and the policy is keyed
// by its file name.
std::expected<void, RuntimeFailure> create_environment(const std::filesystem::path& executable, const std::filesystem::path& user_data,
                          EnvironmentCompletedHandler* handler);

}  // namespace duvovu::shell::webview2
