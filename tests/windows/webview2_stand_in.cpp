// A stand-in for the WebView2 runtime's EmbeddedBrowserWebView.dll (and for a
// WebView2Loader.dll): it records how it was called and completes at once
// with no environment, so the loader can be tested where no runtime exists.
//
// For a program under test it also keeps a log beside itself (kStandInLog):
// when it was loaded, and what the program did with the web view. With
// kStandInServes beside it, it hands out an environment whose web view
// accepts everything, so the program gets as far as loading its page.
#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>

#include "shell/windows/webview2_api_windows.hpp"
#include "test_com_objects.hpp"
#include "webview2_stand_in.hpp"

using namespace duvovu::shell::webview2;
using duvovu::testing::StandInCall;
using duvovu::testing::StandInControl;

namespace {

StandInCall recorded;
StandInControl control;
HMODULE self_module = nullptr;

std::wstring beside_self(const wchar_t* name) {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(self_module, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

bool exists_beside_self(const wchar_t* name) {
  return ::GetFileAttributesW(beside_self(name).c_str()) != INVALID_FILE_ATTRIBUTES;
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

// Every object lives as long as the process.
template <class Interface>
using Unowned = duvovu::testing::TestOwned<Interface>;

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

const wchar_t kPageAddress[] = L"http://duvovu.localhost/index.html";

wchar_t* runtime_text(const wchar_t* text) {
  const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(::CoTaskMemAlloc(bytes));
  std::memcpy(copy, text, bytes);
  return copy;
}

class FailedProcess final : public Unowned<ProcessFailedEventArgs> {
 public:
  explicit FailedProcess(int kind) : kind_(kind) {}
  HRESULT __stdcall get_ProcessFailedKind(int* kind) override {
    *kind = kind_;
    return S_OK;
  }

 private:
  int kind_;
};

class PageMessage final : public Unowned<WebMessageReceivedEventArgs> {
 public:
  explicit PageMessage(const wchar_t* text) : text_(text) {}
  HRESULT __stdcall get_Source(LPWSTR* source) override {
    *source = runtime_text(kPageAddress);
    return S_OK;
  }
  HRESULT __stdcall get_WebMessageAsJson(LPWSTR* json) override {
    *json = nullptr;
    return E_NOTIMPL;
  }
  HRESULT __stdcall TryGetWebMessageAsString(LPWSTR* text) override {
    *text = runtime_text(text_);
    return S_OK;
  }

 private:
  const wchar_t* text_;
};

// Takes every setting and handler; logs where it is sent. The handlers for
// failed processes and page messages are kept, so a test can raise them.
class AcceptingWebView final : public Unowned<duvovu::testing::WebViewDefaults<S_OK>> {
 public:
  HRESULT fail_process(int kind) {
    if (on_process_failed_ == nullptr) return E_UNEXPECTED;
    FailedProcess args(kind);
    return on_process_failed_->Invoke(this, &args);
  }
  HRESULT page_says(const wchar_t* text) {
    if (on_message_ == nullptr) return E_UNEXPECTED;
    PageMessage args(text);
    return on_message_->Invoke(this, &args);
  }

 private:
  AcceptingSettings settings_;
  ProcessFailedEventHandler* on_process_failed_ = nullptr;
  WebMessageReceivedEventHandler* on_message_ = nullptr;

  // A handler is held from add to remove, as the runtime does.
  template <class Handler>
  static HRESULT hold(Handler*& slot, Handler* handler) {
    if (handler != nullptr) handler->AddRef();
    if (slot != nullptr) slot->Release();
    slot = handler;
    return S_OK;
  }

  HRESULT __stdcall get_Settings(Settings** settings) override {
    *settings = &settings_;
    return S_OK;
  }
  HRESULT __stdcall Navigate(LPCWSTR uri) override {
    ++control.navigations;
    log_line(std::wstring(L"navigate ") + uri);
    return S_OK;
  }
  HRESULT __stdcall Reload() override {
    ++control.reloads;
    return S_OK;
  }
  HRESULT __stdcall PostWebMessageAsJson(LPCWSTR json) override {
    ++control.posted;
    std::wcsncpy(control.last_posted, json, std::size(control.last_posted) - 1);
    return S_OK;
  }
  HRESULT __stdcall add_ProcessFailed(ProcessFailedEventHandler* handler, EventToken*) override {
    return hold(on_process_failed_, handler);
  }
  HRESULT __stdcall remove_ProcessFailed(EventToken) override {
    return hold(on_process_failed_, static_cast<ProcessFailedEventHandler*>(nullptr));
  }
  HRESULT __stdcall add_WebMessageReceived(WebMessageReceivedEventHandler* handler, EventToken*) override {
    return hold(on_message_, handler);
  }
  HRESULT __stdcall remove_WebMessageReceived(EventToken) override {
    return hold(on_message_, static_cast<WebMessageReceivedEventHandler*>(nullptr));
  }
  HRESULT __stdcall AddScriptToExecuteOnDocumentCreated(LPCWSTR, AddScriptCompletedHandler* handler) override {
    return handler != nullptr ? handler->Invoke(S_OK, L"stand-in-script") : S_OK;
  }
  HRESULT __stdcall get_Source(LPWSTR* uri) override {
    *uri = nullptr;
    return E_FAIL;
  }
};

// A controller of today's runtimes, which also takes a default background
// colour; with kStandInPlainController beside the stand-in, one of the runtimes
// before that, which know only the first controller interface.
class AcceptingController final : public Unowned<duvovu::testing::ControllerDefaults<S_OK>> {
 public:
  AcceptingWebView view_;

 private:

  HRESULT __stdcall QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, kIidController2) && !exists_beside_self(duvovu::testing::kStandInPlainController)) {
      *object = static_cast<Controller2*>(this);
      AddRef();
      return S_OK;
    }
    return Unowned<duvovu::testing::ControllerDefaults<S_OK>>::QueryInterface(iid, object);
  }
  HRESULT __stdcall put_DefaultBackgroundColor(Color color) override {
    wchar_t line[64];
    std::swprintf(line, std::size(line), L"background a=%02x r=%02x g=%02x b=%02x", color.a, color.r, color.g, color.b);
    log_line(line);
    return S_OK;
  }
  HRESULT __stdcall get_CoreWebView2(WebView** view) override {
    *view = &view_;
    return S_OK;
  }
  HRESULT __stdcall put_IsVisible(BOOL visible) override {
    control.visible = visible != FALSE ? 1 : 0;
    return S_OK;
  }
  HRESULT __stdcall MoveFocus(int) override {
    ++control.focus_moves;
    return S_OK;
  }
};

class AcceptingEnvironment final : public Unowned<Environment> {
 public:
  AcceptingController controller_;

 private:
  HRESULT __stdcall CreateCoreWebView2Controller(HWND, ControllerCompletedHandler* handler) override {
    log_line(L"controller");
    ++control.controllers;
    if (handler == nullptr) return E_POINTER;
    if (control.failing_controllers > 0) {
      --control.failing_controllers;
      return handler->Invoke(control.controller_failure, nullptr);
    }
    return handler->Invoke(S_OK, &controller_);
  }
  HRESULT __stdcall CreateWebResourceResponse(IStream*, int, LPCWSTR, LPCWSTR, WebResourceResponse**) override {
    return E_NOTIMPL;
  }
};

#undef ACCEPTED

AcceptingEnvironment* serving_environment() {
  if (!exists_beside_self(duvovu::testing::kStandInServes)) return nullptr;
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
  ++control.environments;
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

extern "C" __declspec(dllexport) StandInControl* duvovu_stand_in_control() { return &control; }

extern "C" __declspec(dllexport) HRESULT duvovu_stand_in_fail_process(int kind) {
  AcceptingEnvironment* environment = serving_environment();
  return environment != nullptr ? environment->controller_.view_.fail_process(kind) : E_UNEXPECTED;
}

extern "C" __declspec(dllexport) HRESULT duvovu_stand_in_page_says(const wchar_t* text) {
  AcceptingEnvironment* environment = serving_environment();
  return environment != nullptr ? environment->controller_.view_.page_says(text) : E_UNEXPECTED;
}
