#pragma once
// The WebView2 COM interfaces the Windows shell uses, declared here because no
// SDK reaches this build. Interface IDs and signatures follow Microsoft's
// WebView2 Win32 API reference; the reference lists members alphabetically,
// so the slot order was taken from a binding that lists them in declaration
// order and checked against the runtime version named in docs/windows.md.
//
// A COM call goes through a slot number, not a name: every slot up to the
// last one we call is declared, in order. Slots we never call keep their
// place with opaque arguments. Each method records its slot as it is
// declared (DUVOVU_COM_METHOD), and a static_assert per interface pins the
// slot of the last method we call, so a missing or extra declaration fails
// the build instead of calling the wrong function at run time.
#include <objidl.h>
#include <unknwn.h>
#include <windows.h>

#include <cstdint>

namespace duvovu::shell::webview2 {

struct EventToken {
  std::int64_t value = 0;
};

// IUnknown holds slots 0 to 2, so an interface's own methods start at 3.
#define DUVOVU_COM_INTERFACE_BEGIN() static constexpr int kSlotBase = __COUNTER__
// An interface that extends another starts after its base's last slot.
#define DUVOVU_COM_INTERFACE_AFTER(base_last_slot) \
  static constexpr int kSlotBase = __COUNTER__ - ((base_last_slot) - 2)
#define DUVOVU_COM_METHOD(name, ...)                                    \
  static constexpr int slot_##name = __COUNTER__ - kSlotBase + 2;       \
  virtual HRESULT __stdcall name(__VA_ARGS__) = 0

inline constexpr IID kIidEnvironmentCompletedHandler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr IID kIidControllerCompletedHandler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr IID kIidEnvironment = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
inline constexpr IID kIidController = {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
inline constexpr IID kIidController2 = {0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
inline constexpr IID kIidWebView = {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
inline constexpr IID kIidSettings = {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
inline constexpr IID kIidWebResourceRequest = {
    0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
inline constexpr IID kIidWebResourceResponse = {
    0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
inline constexpr IID kIidWebResourceRequestedEventArgs = {
    0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
inline constexpr IID kIidWebResourceRequestedEventHandler = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr IID kIidWebMessageReceivedEventArgs = {
    0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
inline constexpr IID kIidWebMessageReceivedEventHandler = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr IID kIidNavigationStartingEventArgs = {
    0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
inline constexpr IID kIidNavigationStartingEventHandler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr IID kIidNewWindowRequestedEventArgs = {
    0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
inline constexpr IID kIidNewWindowRequestedEventHandler = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr IID kIidProcessFailedEventArgs = {
    0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
inline constexpr IID kIidProcessFailedEventHandler = {
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
inline constexpr IID kIidAddScriptCompletedHandler = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};

// COREWEBVIEW2_COLOR: passed by value, in this byte order.
struct Color {
  BYTE a;
  BYTE r;
  BYTE g;
  BYTE b;
};
static_assert(sizeof(Color) == 4);

// COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL
inline constexpr int kAllResources = 0;
// COREWEBVIEW2_PROCESS_FAILED_KIND values we act on.
inline constexpr int kBrowserProcessExited = 0;
inline constexpr int kRenderProcessExited = 1;
inline constexpr int kRenderProcessUnresponsive = 2;

struct Environment;
struct Controller;
struct WebView;
struct Settings;
struct WebResourceRequest;
struct WebResourceResponse;
struct WebResourceRequestedEventArgs;
struct WebMessageReceivedEventArgs;
struct NavigationStartingEventArgs;
struct NewWindowRequestedEventArgs;
struct ProcessFailedEventArgs;

// ---- Completion and event handlers (we implement these) -------------------

// Each handler interface has one method of its own, Invoke, in slot 3; they
// differ only in what Invoke takes.
template <class... Args>
struct Callback : IUnknown {
  DUVOVU_COM_INTERFACE_BEGIN();
  DUVOVU_COM_METHOD(Invoke, Args... args);
};
static_assert(Callback<>::slot_Invoke == 3);

using EnvironmentCompletedHandler = Callback<HRESULT, Environment*>;
using ControllerCompletedHandler = Callback<HRESULT, Controller*>;
using AddScriptCompletedHandler = Callback<HRESULT, LPCWSTR>;
using WebResourceRequestedEventHandler = Callback<WebView*, WebResourceRequestedEventArgs*>;
using WebMessageReceivedEventHandler = Callback<WebView*, WebMessageReceivedEventArgs*>;
using NavigationStartingEventHandler = Callback<WebView*, NavigationStartingEventArgs*>;
using NewWindowRequestedEventHandler = Callback<WebView*, NewWindowRequestedEventArgs*>;
using ProcessFailedEventHandler = Callback<WebView*, ProcessFailedEventArgs*>;

// ---- Objects the runtime gives us ------------------------------------------

// ICoreWebView2Environment
struct Environment : IUnknown {
  DUVOVU_COM_INTERFACE_BEGIN();
  DUVOVU_COM_METHOD(CreateCoreWebView2Controller, HWND parent, ControllerCompletedHandler* handler);
  DUVOVU_COM_METHOD(CreateWebResourceResponse, IStream* content, int status_code, LPCWSTR reason_phrase,
                    LPCWSTR headers, WebResourceResponse** response);
};
static_assert(Environment::slot_CreateWebResourceResponse == 4);

// ICoreWebView2Controller
struct Controller : IUnknown {
  DUVOVU_COM_INTERFACE_BEGIN();
  DUVOVU_COM_METHOD(get_IsVisible, BOOL* visible);
  DUVOVU_COM_METHOD(put_IsVisible, BOOL visible);
  DUVOVU_COM_METHOD(get_Bounds, RECT* bounds);
  DUVOVU_COM_METHOD(put_Bounds, RECT bounds);
  DUVOVU_COM_METHOD(get_ZoomFactor, double* factor);
  DUVOVU_COM_METHOD(put_ZoomFactor, double factor);
  DUVOVU_COM_METHOD(add_ZoomFactorChanged, IUnknown* handler, EventToken* token);
  DUVOVU_COM_METHOD(remove_ZoomFactorChanged, EventToken token);
  DUVOVU_COM_METHOD(SetBoundsAndZoomFactor, RECT bounds, double factor);
  DUVOVU_COM_METHOD(MoveFocus, int reason);
  DUVOVU_COM_METHOD(add_MoveFocusRequested, IUnknown* handler, EventToken* token);
  DUVOVU_COM_METHOD(remove_MoveFocusRequested, EventToken token);
  DUVOVU_COM_METHOD(add_GotFocus, IUnknown* handler, EventToken* token);
  DUVOVU_COM_METHOD(remove_GotFocus, EventToken token);
  DUVOVU_COM_METHOD(add_LostFocus, IUnknown* handler, EventToken* token);
  DUVOVU_COM_METHOD(remove_LostFocus, EventToken token);
  DUVOVU_COM_METHOD(add_AcceleratorKeyPressed, IUnknown* handler, EventToken* token);
  DUVOVU_COM_METHOD(remove_AcceleratorKeyPressed, EventToken token);
  DUVOVU_COM_METHOD(get_ParentWindow, HWND* parent);
  DUVOVU_COM_METHOD(put_ParentWindow, HWND parent);
  DUVOVU_COM_METHOD(NotifyParentWindowPositionChanged);
  DUVOVU_COM_METHOD(Close);
  DUVOVU_COM_METHOD(get_CoreWebView2, WebView** web_view);
};
static_assert(Controller::slot_get_CoreWebView2 == 25);

// ICoreWebView2Controller2: what the web view paints where the page has not
// (yet) drawn. Runtimes before it answer QueryInterface with E_NOINTERFACE.
struct Controller2 : Controller {
  DUVOVU_COM_INTERFACE_AFTER(Controller::slot_get_CoreWebView2);
  DUVOVU_COM_METHOD(get_DefaultBackgroundColor, Color* color);
  DUVOVU_COM_METHOD(put_DefaultBackgroundColor, Color color);
};
static_assert(Controller2::slot_put_DefaultBackgroundColor == 27);

// ICoreWebView2Settings
struct Settings : IUnknown {
  DUVOVU_COM_INTERFACE_BEGIN();
  DUVOVU_COM_METHOD(get_IsScriptEnabled, BOOL* enabled);
  DUVOVU_COM_METHOD(put_IsScriptEnabled, BOOL enabled);
  DUVOVU_COM_METHOD(get_IsWebMessageEnabled, BOOL* enabled);
  DUVOVU_COM_METHOD(put_IsWebMessageEnabled, BOOL enabled);
  DUVOVU_COM_METHOD(get_AreDefaultScriptDialogsEnabled, BOOL* enabled);
  DUVOVU_COM_METHOD(put_AreDefaultScriptDialogsEnabled, BOOL enabled);
  DUVOVU_COM_METHOD(get_IsStatusBarEnabled, BOOL* enabled);
  DUVOVU_COM_METHOD(put_IsStatusBarEnabled, BOOL enabled);
  DUVOVU_COM_METHOD(get_AreDevToolsEnabled, BOOL* enabled);
  DUVOVU_COM_METHOD(put_AreDevToolsEnabled, BOOL enabled);
  DUVOVU_COM_METHOD(get_AreDefaultContextMenusEnabled, BOOL* enabled);
  DUVOVU_COM_METHOD(put_AreDefaultContextMenusEnabled, BOOL enabled);
  DUVOVU_COM_METHOD(get_AreHostObjectsAllowed, BOOL* allowed);
  DUVOVU_COM_METHOD(put_AreHostObjectsAllowed, BOOL allowed);
};
static_assert(Settings::slot_put_AreHostObjectsAllowed == 16);

// ICoreWebView2WebResourceRequest
struct WebResourceRequest : IUnknown {
  DUVOVU_COM_INTERFACE_BEGIN();
  DUVOVU_COM_METHOD(get_Uri, LPWSTR* uri);
};
static_assert(WebResourceRequest::slot_get_Uri == 3);

// ICoreWebView2WebResourceResponse: made by the environment and handed back
// to the runtime; we call none of its own methods.
struct WebResourceResponse : IUnknown {};

// ICoreWebView2WebResourceRequestedEventArgs
struct WebResourceRequestedEventArgs : IUnknown {
  DUVOVU_COM_INTERFACE_BEGIN();
  DUVOVU_COM_METHOD(get_Request, WebResourceRequest** request);
  DUVOVU_COM_METHOD(get_Response, WebResourceResponse** response);
  DUVOVU_COM_METHOD(put_Response, WebResourceResponse* response);
};
static_assert(WebResourceRequestedEventArgs::slot_put_Response == 5);

// ICoreWebView2WebMessageReceivedEventArgs
struct WebMessageReceivedEventArgs : IUnknown {
  DUVOVU_COM_INTERFACE_BEGIN();
  DUVOVU_COM_METHOD(get_Source, LPWSTR* source);
  DUVOVU_COM_METHOD(get_WebMessageAsJson, LPWSTR* json);
  DUVOVU_COM_METHOD(TryGetWebMessageAsString, LPWSTR* text);
};
static_assert(WebMessageReceivedEventArgs::slot_TryGetWebMessageAsString == 5);

// ICoreWebView2NavigationStartingEventArgs
struct NavigationStartingEventArgs : IUnknown {
  DUVOVU_COM_INTERFACE_BEGIN();
  DUVOVU_COM_METHOD(get_Uri, LPWSTR* uri);
  DUVOVU_COM_METHOD(get_IsUserInitiated, BOOL* user_initiated);
  DUVOVU_COM_METHOD(get_IsRedirected, BOOL* redirected);
  DUVOVU_COM_METHOD(get_RequestHeaders, IUnknown** headers);
  DUVOVU_COM_METHOD(get_Cancel, BOOL* cancel);
  DUVOVU_COM_METHOD(put_Cancel, BOOL cancel);
};
static_assert(NavigationStartingEventArgs::slot_put_Cancel == 8);

// ICoreWebView2NewWindowRequestedEventArgs
struct NewWindowRequestedEventArgs : IUnknown {
  DUVOVU_COM_INTERFACE_BEGIN();
  DUVOVU_COM_METHOD(get_Uri, LPWSTR* uri);
  DUVOVU_COM_METHOD(put_NewWindow, WebView* new_window);
  DUVOVU_COM_METHOD(get_NewWindow, WebView** new_window);
  DUVOVU_COM_METHOD(put_Handled, BOOL handled);
};
static_assert(NewWindowRequestedEventArgs::slot_put_Handled == 6);

// ICoreWebView2ProcessFailedEventArgs
struct ProcessFailedEventArgs : IUnknown {
  DUVOVU_COM_INTERFACE_BEGIN();
  DUVOVU_COM_METHOD(get_ProcessFailedKind, int* kind);
};
static_assert(ProcessFailedEventArgs::slot_get_ProcessFailedKind == 3);

// ICoreWebView2
struct WebView : IUnknown {
  DUVOVU_COM_INTERFACE_BEGIN();
  DUVOVU_COM_METHOD(get_Settings, Settings** settings);
  DUVOVU_COM_METHOD(get_Source, LPWSTR* uri);
  DUVOVU_COM_METHOD(Navigate, LPCWSTR uri);
  DUVOVU_COM_METHOD(NavigateToString, LPCWSTR html);
  DUVOVU_COM_METHOD(add_NavigationStarting, NavigationStartingEventHandler* handler, EventToken* token);
  DUVOVU_COM_METHOD(remove_NavigationStarting, EventToken token);
  DUVOVU_COM_METHOD(add_ContentLoading, IUnknown* handler, EventToken* token);
  DUVOVU_COM_METHOD(remove_ContentLoading, EventToken token);
  DUVOVU_COM_METHOD(add_SourceChanged, IUnknown* handler, EventToken* token);
  DUVOVU_COM_METHOD(remove_SourceChanged, EventToken token);
  DUVOVU_COM_METHOD(add_HistoryChanged, IUnknown* handler, EventToken* token);
  DUVOVU_COM_METHOD(remove_HistoryChanged, EventToken token);
  DUVOVU_COM_METHOD(add_NavigationCompleted, IUnknown* handler, EventToken* token);
  DUVOVU_COM_METHOD(remove_NavigationCompleted, EventToken token);
  DUVOVU_COM_METHOD(add_FrameNavigationStarting, NavigationStartingEventHandler* handler, EventToken* token);
  DUVOVU_COM_METHOD(remove_FrameNavigationStarting, EventToken token);
  DUVOVU_COM_METHOD(add_FrameNavigationCompleted, IUnknown* handler, EventToken* token);
  DUVOVU_COM_METHOD(remove_FrameNavigationCompleted, EventToken token);
  DUVOVU_COM_METHOD(add_ScriptDialogOpening, IUnknown* handler, EventToken* token);
  DUVOVU_COM_METHOD(remove_ScriptDialogOpening, EventToken token);
  DUVOVU_COM_METHOD(add_PermissionRequested, IUnknown* handler, EventToken* token);
  DUVOVU_COM_METHOD(remove_PermissionRequested, EventToken token);
  DUVOVU_COM_METHOD(add_ProcessFailed, ProcessFailedEventHandler* handler, EventToken* token);
  DUVOVU_COM_METHOD(remove_ProcessFailed, EventToken token);
  DUVOVU_COM_METHOD(AddScriptToExecuteOnDocumentCreated, LPCWSTR script, AddScriptCompletedHandler* handler);
  DUVOVU_COM_METHOD(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR id);
  DUVOVU_COM_METHOD(ExecuteScript, LPCWSTR script, IUnknown* handler);
  DUVOVU_COM_METHOD(CapturePreview, int format, IStream* stream, IUnknown* handler);
  DUVOVU_COM_METHOD(Reload);
  DUVOVU_COM_METHOD(PostWebMessageAsJson, LPCWSTR json);
  DUVOVU_COM_METHOD(PostWebMessageAsString, LPCWSTR text);
  DUVOVU_COM_METHOD(add_WebMessageReceived, WebMessageReceivedEventHandler* handler, EventToken* token);
  DUVOVU_COM_METHOD(remove_WebMessageReceived, EventToken token);
  DUVOVU_COM_METHOD(CallDevToolsProtocolMethod, LPCWSTR method, LPCWSTR parameters, IUnknown* handler);
  DUVOVU_COM_METHOD(get_BrowserProcessId, UINT32* process_id);
  DUVOVU_COM_METHOD(get_CanGoBack, BOOL* can);
  DUVOVU_COM_METHOD(get_CanGoForward, BOOL* can);
  DUVOVU_COM_METHOD(GoBack);
  DUVOVU_COM_METHOD(GoForward);
  DUVOVU_COM_METHOD(GetDevToolsProtocolEventReceiver, LPCWSTR event, IUnknown** receiver);
  DUVOVU_COM_METHOD(Stop);
  DUVOVU_COM_METHOD(add_NewWindowRequested, NewWindowRequestedEventHandler* handler, EventToken* token);
  DUVOVU_COM_METHOD(remove_NewWindowRequested, EventToken token);
  DUVOVU_COM_METHOD(add_DocumentTitleChanged, IUnknown* handler, EventToken* token);
  DUVOVU_COM_METHOD(remove_DocumentTitleChanged, EventToken token);
  DUVOVU_COM_METHOD(get_DocumentTitle, LPWSTR* title);
  DUVOVU_COM_METHOD(AddHostObjectToScript, LPCWSTR name, void* object);
  DUVOVU_COM_METHOD(RemoveHostObjectFromScript, LPCWSTR name);
  DUVOVU_COM_METHOD(OpenDevToolsWindow);
  DUVOVU_COM_METHOD(add_ContainsFullScreenElementChanged, IUnknown* handler, EventToken* token);
  DUVOVU_COM_METHOD(remove_ContainsFullScreenElementChanged, EventToken token);
  DUVOVU_COM_METHOD(get_ContainsFullScreenElement, BOOL* contains);
  DUVOVU_COM_METHOD(add_WebResourceRequested, WebResourceRequestedEventHandler* handler, EventToken* token);
  DUVOVU_COM_METHOD(remove_WebResourceRequested, EventToken token);
  DUVOVU_COM_METHOD(AddWebResourceRequestedFilter, LPCWSTR uri, int resource_context);
};
static_assert(WebView::slot_add_NavigationStarting == 7);
static_assert(WebView::slot_add_ProcessFailed == 25);
static_assert(WebView::slot_AddScriptToExecuteOnDocumentCreated == 27);
static_assert(WebView::slot_Reload == 31);
static_assert(WebView::slot_PostWebMessageAsJson == 32);
static_assert(WebView::slot_add_WebMessageReceived == 34);
static_assert(WebView::slot_add_NewWindowRequested == 44);
static_assert(WebView::slot_AddWebResourceRequestedFilter == 57);

#undef DUVOVU_COM_METHOD
#undef DUVOVU_COM_INTERFACE_AFTER
#undef DUVOVU_COM_INTERFACE_BEGIN

// The two entry points the loader calls: the WebView2 loader library's
// exported function, and the runtime's own one that it forwards to.
using CreateEnvironmentWithOptions = HRESULT(__stdcall*)(LPCWSTR browser_folder, LPCWSTR user_data_folder,
                                                          IUnknown* options, EnvironmentCompletedHandler* handler);
using CreateEnvironmentInternal = HRESULT(__stdcall*)(bool check_running_instance, int runtime_kind,
                                                      LPCWSTR user_data_folder, IUnknown* options,
                                                      EnvironmentCompletedHandler* handler);

}  // namespace duvovu::shell::webview2
