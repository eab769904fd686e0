// A stand-in for the WebView2 runtime's EmbeddedBrowserWebView.dll (and for a
// WebView2Loader.dll): it records how it was called and completes at once
// with no environment, so the loader can be tested where no runtime exists.
#include <cwchar>

#include "shell/windows/webview2_api.hpp"
#include "webview2_stand_in.hpp"

using duvovu::shell::webview2::EnvironmentCompletedHandler;
using duvovu::testing::StandInCall;

namespace {

StandInCall recorded;

HRESULT complete(StandInCall::Entry entry, LPCWSTR user_data, IUnknown* options,
                 EnvironmentCompletedHandler* handler) {
  recorded.entry = entry;
  if (user_data != nullptr) std::wcsncpy(recorded.user_data_folder, user_data, 1023);
  recorded.options = options;
  recorded.handler = handler;
  if (handler == nullptr) return E_POINTER;
  handler->Invoke(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), nullptr);
  return S_OK;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT __stdcall CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_kind, LPCWSTR user_data, IUnknown* options,
    EnvironmentCompletedHandler* handler) {
  recorded.check_running_instance = check_running_instance;
  recorded.runtime_kind = runtime_kind;
  return complete(StandInCall::runtime_export, user_data, options, handler);
}

extern "C" __declspec(dllexport) HRESULT __stdcall CreateCoreWebView2EnvironmentWithOptions(
    LPCWSTR browser_folder, LPCWSTR user_data, IUnknown* options, EnvironmentCompletedHandler* handler) {
  recorded.browser_folder_given = browser_folder != nullptr;
  return complete(StandInCall::loader_export, user_data, options, handler);
}

extern "C" __declspec(dllexport) const StandInCall* duvovu_stand_in_call() { return &recorded; }
