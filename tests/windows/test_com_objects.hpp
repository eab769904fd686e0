#pragma once
// COM objects for tests, which own them: IUnknown with references counted
// but never freeing anything, and a web view and a controller whose every
// method answers `kAnswer` and does nothing else, so a test's own overrides
// only what it uses.
#include "shell/windows/webview2_api_windows.hpp"

namespace duvovu::testing {

template <class Interface>
class TestOwned : public Interface {
 public:
  HRESULT __stdcall QueryInterface(REFIID iid, void** object) override {
    *object = IsEqualIID(iid, IID_IUnknown) ? this : nullptr;
    if (*object == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG __stdcall AddRef() override { return ++references; }
  ULONG __stdcall Release() override { return --references; }
  ULONG references = 1;
};

// One method of a defaults class below: answers `kAnswer`, does nothing else.
#define DUVOVU_DEFAULT_METHOD(name, ...) \
  HRESULT __stdcall name(__VA_ARGS__) override { return kAnswer; }

template <HRESULT kAnswer>
class WebViewDefaults : public shell::webview2::WebView {
 public:
  using Settings = shell::webview2::Settings;
  using EventToken = shell::webview2::EventToken;
  using NavigationStartingEventHandler = shell::webview2::NavigationStartingEventHandler;
  using ProcessFailedEventHandler = shell::webview2::ProcessFailedEventHandler;
  using AddScriptCompletedHandler = shell::webview2::AddScriptCompletedHandler;
  using WebMessageReceivedEventHandler = shell::webview2::WebMessageReceivedEventHandler;
  using NewWindowRequestedEventHandler = shell::webview2::NewWindowRequestedEventHandler;
  using WebResourceRequestedEventHandler = shell::webview2::WebResourceRequestedEventHandler;

  DUVOVU_DEFAULT_METHOD(get_Settings, Settings**)
  DUVOVU_DEFAULT_METHOD(get_Source, LPWSTR*)
  DUVOVU_DEFAULT_METHOD(Navigate, LPCWSTR)
  DUVOVU_DEFAULT_METHOD(NavigateToString, LPCWSTR)
  DUVOVU_DEFAULT_METHOD(add_NavigationStarting, NavigationStartingEventHandler*, EventToken*)
  DUVOVU_DEFAULT_METHOD(remove_NavigationStarting, EventToken)
  DUVOVU_DEFAULT_METHOD(add_ContentLoading, IUnknown*, EventToken*)
  DUVOVU_DEFAULT_METHOD(remove_ContentLoading, EventToken)
  DUVOVU_DEFAULT_METHOD(add_SourceChanged, IUnknown*, EventToken*)
  DUVOVU_DEFAULT_METHOD(remove_SourceChanged, EventToken)
  DUVOVU_DEFAULT_METHOD(add_HistoryChanged, IUnknown*, EventToken*)
  DUVOVU_DEFAULT_METHOD(remove_HistoryChanged, EventToken)
  DUVOVU_DEFAULT_METHOD(add_NavigationCompleted, IUnknown*, EventToken*)
  DUVOVU_DEFAULT_METHOD(remove_NavigationCompleted, EventToken)
  DUVOVU_DEFAULT_METHOD(add_FrameNavigationStarting, NavigationStartingEventHandler*, EventToken*)
  DUVOVU_DEFAULT_METHOD(remove_FrameNavigationStarting, EventToken)
  DUVOVU_DEFAULT_METHOD(add_FrameNavigationCompleted, IUnknown*, EventToken*)
  DUVOVU_DEFAULT_METHOD(remove_FrameNavigationCompleted, EventToken)
  DUVOVU_DEFAULT_METHOD(add_ScriptDialogOpening, IUnknown*, EventToken*)
  DUVOVU_DEFAULT_METHOD(remove_ScriptDialogOpening, EventToken)
  DUVOVU_DEFAULT_METHOD(add_PermissionRequested, IUnknown*, EventToken*)
  DUVOVU_DEFAULT_METHOD(remove_PermissionRequested, EventToken)
  DUVOVU_DEFAULT_METHOD(add_ProcessFailed, ProcessFailedEventHandler*, EventToken*)
  DUVOVU_DEFAULT_METHOD(remove_ProcessFailed, EventToken)
  DUVOVU_DEFAULT_METHOD(AddScriptToExecuteOnDocumentCreated, LPCWSTR, AddScriptCompletedHandler*)
  DUVOVU_DEFAULT_METHOD(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
  DUVOVU_DEFAULT_METHOD(ExecuteScript, LPCWSTR, IUnknown*)
  DUVOVU_DEFAULT_METHOD(CapturePreview, int, IStream*, IUnknown*)
  DUVOVU_DEFAULT_METHOD(Reload)
  DUVOVU_DEFAULT_METHOD(PostWebMessageAsJson, LPCWSTR)
  DUVOVU_DEFAULT_METHOD(PostWebMessageAsString, LPCWSTR)
  DUVOVU_DEFAULT_METHOD(add_WebMessageReceived, WebMessageReceivedEventHandler*, EventToken*)
  DUVOVU_DEFAULT_METHOD(remove_WebMessageReceived, EventToken)
  DUVOVU_DEFAULT_METHOD(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, IUnknown*)
  DUVOVU_DEFAULT_METHOD(get_BrowserProcessId, UINT32*)
  DUVOVU_DEFAULT_METHOD(get_CanGoBack, BOOL*)
  DUVOVU_DEFAULT_METHOD(get_CanGoForward, BOOL*)
  DUVOVU_DEFAULT_METHOD(GoBack)
  DUVOVU_DEFAULT_METHOD(GoForward)
  DUVOVU_DEFAULT_METHOD(GetDevToolsProtocolEventReceiver, LPCWSTR, IUnknown**)
  DUVOVU_DEFAULT_METHOD(Stop)
  DUVOVU_DEFAULT_METHOD(add_NewWindowRequested, NewWindowRequestedEventHandler*, EventToken*)
  DUVOVU_DEFAULT_METHOD(remove_NewWindowRequested, EventToken)
  DUVOVU_DEFAULT_METHOD(add_DocumentTitleChanged, IUnknown*, EventToken*)
  DUVOVU_DEFAULT_METHOD(remove_DocumentTitleChanged, EventToken)
  DUVOVU_DEFAULT_METHOD(get_DocumentTitle, LPWSTR*)
  DUVOVU_DEFAULT_METHOD(AddHostObjectToScript, LPCWSTR, void*)
  DUVOVU_DEFAULT_METHOD(RemoveHostObjectFromScript, LPCWSTR)
  DUVOVU_DEFAULT_METHOD(OpenDevToolsWindow)
  DUVOVU_DEFAULT_METHOD(add_ContainsFullScreenElementChanged, IUnknown*, EventToken*)
  DUVOVU_DEFAULT_METHOD(remove_ContainsFullScreenElementChanged, EventToken)
  DUVOVU_DEFAULT_METHOD(get_ContainsFullScreenElement, BOOL*)
  DUVOVU_DEFAULT_METHOD(add_WebResourceRequested, WebResourceRequestedEventHandler*, EventToken*)
  DUVOVU_DEFAULT_METHOD(remove_WebResourceRequested, EventToken)
  DUVOVU_DEFAULT_METHOD(AddWebResourceRequestedFilter, LPCWSTR, int)
};

template <HRESULT kAnswer>
class ControllerDefaults : public shell::webview2::Controller2 {
 public:
  using Color = shell::webview2::Color;
  using EventToken = shell::webview2::EventToken;
  using WebView = shell::webview2::WebView;

  DUVOVU_DEFAULT_METHOD(get_IsVisible, BOOL*)
  DUVOVU_DEFAULT_METHOD(put_IsVisible, BOOL)
  DUVOVU_DEFAULT_METHOD(get_Bounds, RECT*)
  DUVOVU_DEFAULT_METHOD(put_Bounds, RECT)
  DUVOVU_DEFAULT_METHOD(get_ZoomFactor, double*)
  DUVOVU_DEFAULT_METHOD(put_ZoomFactor, double)
  DUVOVU_DEFAULT_METHOD(add_ZoomFactorChanged, IUnknown*, EventToken*)
  DUVOVU_DEFAULT_METHOD(remove_ZoomFactorChanged, EventToken)
  DUVOVU_DEFAULT_METHOD(SetBoundsAndZoomFactor, RECT, double)
  DUVOVU_DEFAULT_METHOD(MoveFocus, int)
  DUVOVU_DEFAULT_METHOD(add_MoveFocusRequested, IUnknown*, EventToken*)
  DUVOVU_DEFAULT_METHOD(remove_MoveFocusRequested, EventToken)
  DUVOVU_DEFAULT_METHOD(add_GotFocus, IUnknown*, EventToken*)
  DUVOVU_DEFAULT_METHOD(remove_GotFocus, EventToken)
  DUVOVU_DEFAULT_METHOD(add_LostFocus, IUnknown*, EventToken*)
  DUVOVU_DEFAULT_METHOD(remove_LostFocus, EventToken)
  DUVOVU_DEFAULT_METHOD(add_AcceleratorKeyPressed, IUnknown*, EventToken*)
  DUVOVU_DEFAULT_METHOD(remove_AcceleratorKeyPressed, EventToken)
  DUVOVU_DEFAULT_METHOD(get_ParentWindow, HWND*)
  DUVOVU_DEFAULT_METHOD(put_ParentWindow, HWND)
  DUVOVU_DEFAULT_METHOD(NotifyParentWindowPositionChanged)
  DUVOVU_DEFAULT_METHOD(Close)
  DUVOVU_DEFAULT_METHOD(get_CoreWebView2, WebView**)
  DUVOVU_DEFAULT_METHOD(get_DefaultBackgroundColor, Color*)
  DUVOVU_DEFAULT_METHOD(put_DefaultBackgroundColor, Color)
};

#undef DUVOVU_DEFAULT_METHOD

}  // namespace duvovu::testing
