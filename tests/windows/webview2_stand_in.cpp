// A stand-in for the WebView2 runtime's EmbeddedBrowserWebView.dll (and for a
// WebView2Loader.dll): it records how it was called and completes at once
// with no environment, so the loader can be tested where no runtime exists.
//
// For a program under test it also keeps a log beside itself (kStandInLog):
// when it was loaded, and what the program did with the web view. With
// kStandInServes beside it, it hands out an environment whose web view
// accepts everything, so the program gets as far as loading its page.
#include <cwchar>
#include <string>

#include "shell/windows/webview2_api.hpp"
#include "webview2_stand_in.hpp"

using namespace duvovu::shell::webview2;
using duvovu::testing::StandInCall;

namespace {

StandInCall recorded;
HMODULE self_module = nullptr;

std::wstring beside_self(const wchar_t* name) {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(self_module, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

// One line appended to the log; the file is opened and closed each time, so
// a test may read it while the program runs.
void log_line(const std::wstring& text) {
  HANDLE file = ::CreateFileW(beside_self(duvovu::testing::kStandInLog).c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  std::string line;
  for (wchar_t c : text) line += c < 0x80 ? static_cast<char>(c) : '?';
  line += "\n";
  DWORD written = 0;
  ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(file);
}

#define ACCEPTED(name, ...) \
  HRESULT __stdcall name(__VA_ARGS__) override { return S_OK; }

// Lives as long as the process; references are counted for nothing.
template <class Interface>
class Unowned : public Interface {
 public:
  HRESULT __stdcall QueryInterface(REFIID iid, void** object) override {
    *object = IsEqualIID(iid, IID_IUnknown) ? this : nullptr;
    return *object != nullptr ? S_OK : E_NOINTERFACE;
  }
  ULONG __stdcall AddRef() override { return 2; }
  ULONG __stdcall Release() override { return 1; }
};

class AcceptingSettings final : public Unowned<Settings> {
  ACCEPTED(get_IsScriptEnabled, BOOL*)
  ACCEPTED(put_IsScriptEnabled, BOOL)
  ACCEPTED(get_IsWebMessageEnabled, BOOL*)
  ACCEPTED(put_IsWebMessageEnabled, BOOL)
  ACCEPTED(get_AreDefaultScriptDialogsEnabled, BOOL*)
  ACCEPTED(put_AreDefaultScriptDialogsEnabled, BOOL)
  ACCEPTED(get_IsStatusBarEnabled, BOOL*)
  ACCEPTED(put_IsStatusBarEnabled, BOOL)
  ACCEPTED(get_AreDevToolsEnabled, BOOL*)
  ACCEPTED(put_AreDevToolsEnabled, BOOL)
  ACCEPTED(get_AreDefaultContextMenusEnabled, BOOL*)
  ACCEPTED(put_AreDefaultContextMenusEnabled, BOOL)
  ACCEPTED(get_AreHostObjectsAllowed, BOOL*)
  ACCEPTED(put_AreHostObjectsAllowed, BOOL)
};

// Takes every setting and handler; logs where it is sent.
class AcceptingWebView final : public Unowned<WebView> {
  AcceptingSettings settings_;

  HRESULT __stdcall get_Settings(Settings** settings) override {
    *settings = &settings_;
    return S_OK;
  }
  HRESULT __stdcall Navigate(LPCWSTR uri) override {
    log_line(std::wstring(L"navigate ") + uri);
    return S_OK;
  }
  HRESULT __stdcall AddScriptToExecuteOnDocumentCreated(LPCWSTR, AddScriptCompletedHandler* handler) override {
    return handler != nullptr ? handler->Invoke(S_OK, L"stand-in-script") : S_OK;
  }
  HRESULT __stdcall get_Source(LPWSTR* uri) override {
    *uri = nullptr;
    return E_FAIL;
  }
  ACCEPTED(NavigateToString, LPCWSTR)
  ACCEPTED(add_NavigationStarting, NavigationStartingEventHandler*, EventToken*)
  ACCEPTED(remove_NavigationStarting, EventToken)
  ACCEPTED(add_ContentLoading, IUnknown*, EventToken*)
  ACCEPTED(remove_ContentLoading, EventToken)
  ACCEPTED(add_SourceChanged, IUnknown*, EventToken*)
  ACCEPTED(remove_SourceChanged, EventToken)
  ACCEPTED(add_HistoryChanged, IUnknown*, EventToken*)
  ACCEPTED(remove_HistoryChanged, EventToken)
  ACCEPTED(add_NavigationCompleted, IUnknown*, EventToken*)
  ACCEPTED(remove_NavigationCompleted, EventToken)
  ACCEPTED(add_FrameNavigationStarting, NavigationStartingEventHandler*, EventToken*)
  ACCEPTED(remove_FrameNavigationStarting, EventToken)
  ACCEPTED(add_FrameNavigationCompleted, IUnknown*, EventToken*)
  ACCEPTED(remove_FrameNavigationCompleted, EventToken)
  ACCEPTED(add_ScriptDialogOpening, IUnknown*, EventToken*)
  ACCEPTED(remove_ScriptDialogOpening, EventToken)
  ACCEPTED(add_PermissionRequested, IUnknown*, EventToken*)
  ACCEPTED(remove_PermissionRequested, EventToken)
  ACCEPTED(add_ProcessFailed, ProcessFailedEventHandler*, EventToken*)
  ACCEPTED(remove_ProcessFailed, EventToken)
  ACCEPTED(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
  ACCEPTED(ExecuteScript, LPCWSTR, IUnknown*)
  ACCEPTED(CapturePreview, int, IStream*, IUnknown*)
  ACCEPTED(Reload)
  ACCEPTED(PostWebMessageAsJson, LPCWSTR)
  ACCEPTED(PostWebMessageAsString, LPCWSTR)
  ACCEPTED(add_WebMessageReceived, WebMessageReceivedEventHandler*, EventToken*)
  ACCEPTED(remove_WebMessageReceived, EventToken)
  ACCEPTED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, IUnknown*)
  ACCEPTED(get_BrowserProcessId, UINT32*)
  ACCEPTED(get_CanGoBack, BOOL*)
  ACCEPTED(get_CanGoForward, BOOL*)
  ACCEPTED(GoBack)
  ACCEPTED(GoForward)
  ACCEPTED(GetDevToolsProtocolEventReceiver, LPCWSTR, IUnknown**)
  ACCEPTED(Stop)
  ACCEPTED(add_NewWindowRequested, NewWindowRequestedEventHandler*, EventToken*)
  ACCEPTED(remove_NewWindowRequested, EventToken)
  ACCEPTED(add_DocumentTitleChanged, IUnknown*, EventToken*)
  ACCEPTED(remove_DocumentTitleChanged, EventToken)
  ACCEPTED(get_DocumentTitle, LPWSTR*)
  ACCEPTED(AddHostObjectToScript, LPCWSTR, void*)
  ACCEPTED(RemoveHostObjectFromScript, LPCWSTR)
  ACCEPTED(OpenDevToolsWindow)
  ACCEPTED(add_ContainsFullScreenElementChanged, IUnknown*, EventToken*)
  ACCEPTED(remove_ContainsFullScreenElementChanged, EventToken)
  ACCEPTED(get_ContainsFullScreenElement, BOOL*)
  ACCEPTED(add_WebResourceRequested, WebResourceRequestedEventHandler*, EventToken*)
  ACCEPTED(remove_WebResourceRequested, EventToken)
  ACCEPTED(AddWebResourceRequestedFilter, LPCWSTR, int)
};

class AcceptingController final : public Unowned<Controller> {
  AcceptingWebView view_;

  HRESULT __stdcall get_CoreWebView2(WebView** view) override {
    *view = &view_;
    return S_OK;
  }
  ACCEPTED(get_IsVisible, BOOL*)
  ACCEPTED(put_IsVisible, BOOL)
  ACCEPTED(get_Bounds, RECT*)
  ACCEPTED(put_Bounds, RECT)
  ACCEPTED(get_ZoomFactor, double*)
  ACCEPTED(put_ZoomFactor, double)
  ACCEPTED(add_ZoomFactorChanged, IUnknown*, EventToken*)
  ACCEPTED(remove_ZoomFactorChanged, EventToken)
  ACCEPTED(SetBoundsAndZoomFactor, RECT, double)
  ACCEPTED(MoveFocus, int)
  ACCEPTED(add_MoveFocusRequested, IUnknown*, EventToken*)
  ACCEPTED(remove_MoveFocusRequested, EventToken)
  ACCEPTED(add_GotFocus, IUnknown*, EventToken*)
  ACCEPTED(remove_GotFocus, EventToken)
  ACCEPTED(add_LostFocus, IUnknown*, EventToken*)
  ACCEPTED(remove_LostFocus, EventToken)
  ACCEPTED(add_AcceleratorKeyPressed, IUnknown*, EventToken*)
  ACCEPTED(remove_AcceleratorKeyPressed, EventToken)
  ACCEPTED(get_ParentWindow, HWND*)
  ACCEPTED(put_ParentWindow, HWND)
  ACCEPTED(NotifyParentWindowPositionChanged)
  ACCEPTED(Close)
};

class AcceptingEnvironment final : public Unowned<Environment> {
  AcceptingController controller_;

  HRESULT __stdcall CreateCoreWebView2Controller(HWND, ControllerCompletedHandler* handler) override {
    log_line(L"controller");
    return handler != nullptr ? handler->Invoke(S_OK, &controller_) : E_POINTER;
  }
  HRESULT __stdcall CreateWebResourceResponse(IStream*, int, LPCWSTR, LPCWSTR, WebResourceResponse**) override {
    return E_NOTIMPL;
  }
};

#undef ACCEPTED

AcceptingEnvironment* serving_environment() {
  const DWORD serves = ::GetFileAttributesW(beside_self(duvovu::testing::kStandInServes).c_str());
  if (serves == INVALID_FILE_ATTRIBUTES) return nullptr;
  static AcceptingEnvironment environment;
  return &environment;
}

HRESULT complete(StandInCall::Entry entry, LPCWSTR user_data, IUnknown* options,
                 EnvironmentCompletedHandler* handler) {
  recorded.entry = entry;
  if (user_data != nullptr) std::wcsncpy(recorded.user_data_folder, user_data, 1023);
  recorded.options = options;
  recorded.handler = handler;
  if (handler == nullptr) return E_POINTER;
  log_line(L"environment");
  if (AcceptingEnvironment* environment = serving_environment()) return handler->Invoke(S_OK, environment);
  handler->Invoke(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), nullptr);
  return S_OK;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    self_module = module;
    log_line(L"loaded");
  }
  return TRUE;
}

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
