#pragma once
// Starts a WebView2 environment without the SDK's loader library: a
// WebView2Loader.dll beside the executable is used when there is one;
// otherwise the installed Evergreen runtime is found through its EdgeUpdate
// ClientState key (HKLM, then HKCU, 32-bit registry view) and its
// EmbeddedBrowserWebView.dll is asked for the environment directly.
// Loaded libraries stay loaded for the life of the process: the environment
// and everything made from it live in them.
#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "shell/windows/webview2_api.hpp"

namespace duvovu::shell::webview2 {

// Shown in the window when no usable runtime is installed.
inline constexpr std::string_view kRuntimeMissing =
    "WebView2 is needed to show the Corvanta Duvovu window. Install the Evergreen WebView2 Runtime from "
    "Microsoft's \"Microsoft Edge WebView2\" download page, then start Corvanta Duvovu again.";
inline constexpr std::string_view kRuntimeFailed =
    "The WebView2 Runtime on this computer could not be started. Reinstall it from Microsoft's "
    "\"Microsoft Edge WebView2\" download page, then start Corvanta Duvovu again.";

// The runtime's EdgeUpdate client (the stable Evergreen channel) and where
// its ClientState entry names the installed version folder.
inline constexpr std::wstring_view kRuntimeClientState =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr std::wstring_view kRuntimeFolderValue = L"EBWebView";

// The runtime library inside the installed version folder, for this
// program's architecture.
std::filesystem::path runtime_library_in(const std::filesystem::path& version_folder);

// The installed runtime's library, or kRuntimeMissing.
Result<std::filesystem::path> installed_runtime_library();

// %LOCALAPPDATA%\<identifier>\WebView2: the browser profile never goes
// beside the executable, which sits in a folder the user may not write to.
Result<std::filesystem::path> user_data_folder();

// Starts creating an environment with `user_data` as its data folder;
// `handler` is invoked once it exists (or has failed). `app_folder` is where
// a WebView2Loader.dll would sit (the executable's folder).
Status create_environment(const std::filesystem::path& app_folder, const std::filesystem::path& user_data,
                          EnvironmentCompletedHandler* handler);

}  // namespace duvovu::shell::webview2
