/*
 * Shows a modal task dialog or folder picker and lets another thread end it early. Each dialog
 * function first puts an OpenDialog on its stack, which enters a list shared under one mutex. The
 * dialog's own callbacks attach its window to that entry, and end_open_dialogs() marks the entries
 * and posts a close message to the windows known so far. After the modal call returns, the mark is
 * read before the person's choice, so an ended dialog is not mistaken for a cancelled one.
 */
#include "shell/windows/dialogs_windows.hpp"

#include <commctrl.h>
#include <shobjidl.h>

#include <atomic>
#include <cwchar>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/utf8.hpp"
#include "platform/windows/win32_helpers_windows.hpp"
#include "shell/windows/com_support_windows.hpp"

namespace duvovu::shell::windows {
namespace {

// Dialog text comes from the agent's records; anything that is not valid
// UTF-8 shows as U+FFFD rather than hiding the dialog.
std::wstring display_text(const std::string& text) {
  return platform::windows::to_wide(utf8::lossy(text)).value_or(std::wstring());
}

// One dialog while it is open, so that end_open_dialogs() can reach it. Its
// window is known only once the dialog has made it; an end asked for before
// that is carried out as soon as the window is attached.
class OpenDialog {
 public:
  OpenDialog(UINT close_message, WPARAM close_argument)
      : close_message_(close_message), close_argument_(close_argument) {
    // Listed before any window exists, so an end that comes during the setup still leaves its
    // mark.
    std::lock_guard lock(mutex_);
    open_.push_back(this);
  }
  ~OpenDialog() {
    std::lock_guard lock(mutex_);
    std::erase(open_, this);
  }
  OpenDialog(const OpenDialog&) = delete;
  OpenDialog& operator=(const OpenDialog&) = delete;

  // Returns whether the dialog has already been asked to end.
  bool attach(HWND window) {
    // Storing the window and reading the mark under one lock leaves no gap: either end_all() finds
    // the window and posts to it, or the caller gets true and closes the dialog itself.
    std::lock_guard lock(mutex_);
    window_ = window;
    return ended_;
  }
  // Stops later posts to a handle that may be gone or reused. The mark stays, for the check after
  // the dialog.
  void detach() {
    std::lock_guard lock(mutex_);
    window_ = nullptr;
  }
  bool ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
  }

  // Posts rather than sends: a send from another thread would wait for the UI thread, which may
  // itself be waiting for this mutex in attach() or detach().
  static void end_all() {
    std::lock_guard lock(mutex_);
    for (OpenDialog* dialog : open_) {
      dialog->ended_ = true;
      if (dialog->window_ != nullptr) ::PostMessageW(dialog->window_, dialog->close_message_, dialog->close_argument_, 0);
    }
  }

 private:
  // Guards the list and also the `window_` and `ended_` of the entries in it.
  static inline std::mutex mutex_;
  static inline std::vector<OpenDialog*> open_;

  UINT close_message_;
  WPARAM close_argument_;
  HWND window_ = nullptr;
  bool ended_ = false;
};

// TaskDialogIndirect lives in version 6 of the common controls. Resource 2 of
// the executable (dialogs_windows.rc, linked into every program that uses
// this module) asks for that version, so the dialog works whatever manifest
// the program itself carries.
HANDLE common_controls_context() {
  // Made once and kept for the life of the process. A failure is kept too, as
  // INVALID_HANDLE_VALUE, which ActivatedContext accepts and skips.
  static const HANDLE context = [] {
    wchar_t program[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    // A length equal to the buffer size means the path was cut short, so it cannot name the
    // program.
    if (length == 0 || length >= MAX_PATH) return INVALID_HANDLE_VALUE;
    ACTCTXW request{};
    request.cbSize = sizeof(request);
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = program;
    request.lpResourceName = MAKEINTRESOURCEW(2);
    return ::CreateActCtxW(&request);
  }();
  return context;
}

// Activation is a stack per thread, so the scope undoes it on the same thread in reverse order,
// and only if it succeeded.
class ActivatedContext {
 public:
  explicit ActivatedContext(HANDLE context) {
    active_ = context != INVALID_HANDLE_VALUE && ::ActivateActCtx(context, &cookie_);
  }
  ~ActivatedContext() {
    if (active_) ::DeactivateActCtx(0, cookie_);
  }
  ActivatedContext(const ActivatedContext&) = delete;
  ActivatedContext& operator=(const ActivatedContext&) = delete;

 private:
  ULONG_PTR cookie_ = 0;
  bool active_ = false;
};

using TaskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Called with the common controls context active.
TaskDialogIndirectFunction task_dialog_function() {
  static std::atomic<TaskDialogIndirectFunction> function{nullptr};
  // A failed lookup leaves null here, so the next call tries again. The library is never freed,
  // which keeps the stored address valid.
  if (auto known = function.load()) return known;
  HMODULE controls = ::LoadLibraryW(L"comctl32.dll");
  if (controls == nullptr) return nullptr;
  auto found = reinterpret_cast<TaskDialogIndirectFunction>(
      reinterpret_cast<void*>(::GetProcAddress(controls, "TaskDialogIndirect")));
  function.store(found);
  return found;
}

// `data` is the OpenDialog that show_confirmation() put in lpCallbackData. S_OK also lets a
// clicked button close the dialog.
HRESULT CALLBACK task_dialog_events(HWND window, UINT notification, WPARAM, LPARAM, LONG_PTR data) {
  auto* open = reinterpret_cast<OpenDialog*>(data);
  if (notification == TDN_CREATED && open->attach(window)) {
    ::PostMessageW(window, TDM_CLICK_BUTTON, IDCANCEL, 0);
  } else if (notification == TDN_DESTROYED) {
    // The window is still valid during this notification, so the entry forgets it before the
    // handle dies.
    open->detach();
  }
  return S_OK;
}

// Learns the picker's window when it first reports a folder, so that an end
// can reach it.
class PickerEvents final : public IFileDialogEvents {
 public:
  explicit PickerEvents(OpenDialog& open) : open_(open) {}

  HRESULT __stdcall QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IFileDialogEvents)) {
      *object = static_cast<IFileDialogEvents*>(this);
      // Only honours the COM contract: the counts are fixed and nothing is ever deleted through
      // them.
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the stack of pick_folder, which outlives every use by the dialog.
  ULONG __stdcall AddRef() override { return 2; }
  ULONG __stdcall Release() override { return 1; }

  HRESULT __stdcall OnFileOk(IFileDialog*) override { return S_OK; }
  HRESULT __stdcall OnFolderChanging(IFileDialog*, IShellItem*) override { return S_OK; }
  HRESULT __stdcall OnFolderChange(IFileDialog* dialog) override {
    learn_window(dialog);
    return S_OK;
  }
  HRESULT __stdcall OnSelectionChange(IFileDialog* dialog) override {
    learn_window(dialog);
    return S_OK;
  }
  HRESULT __stdcall OnShareViolation(IFileDialog*, IShellItem*, FDE_SHAREVIOLATION_RESPONSE*) override {
    return E_NOTIMPL;
  }
  HRESULT __stdcall OnTypeChange(IFileDialog*) override { return S_OK; }
  HRESULT __stdcall OnOverwrite(IFileDialog*, IShellItem*, FDE_OVERWRITE_RESPONSE*) override { return E_NOTIMPL; }

 private:
  void learn_window(IFileDialog* dialog) {
    // Folder and selection events repeat, but one attach is enough. A failed attempt below leaves
    // `attached_` false, so the next event tries again.
    if (attached_ || dialog == nullptr) return;
    ComPtr<IOleWindow> ole;
    HWND window = nullptr;
    if (FAILED(dialog->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(ole.put()))) ||
        FAILED(ole->GetWindow(&window)) || window == nullptr) {
      return;
    }
    attached_ = true;
    // An end came before the window was known, so no message was posted for it. Show() then
    // returns, and pick_folder() sees the mark.
    if (open_.attach(window)) dialog->Close(HRESULT_FROM_WIN32(ERROR_CANCELLED));
  }

  OpenDialog& open_;
  bool attached_ = false;
};

// COM for this thread for the picker's lifetime, if nobody set it up before.
class ComApartment {
 public:
  ComApartment() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  HRESULT result_;
};

// Prefers a file-system path and falls back to a URL for an item that has none. Both names are
// allocated by the shell and must be freed with CoTaskMemFree once copied.
gateway::FolderAnswer chosen_folder(IFileOpenDialog& dialog) {
  ComPtr<IShellItem> item;
  if (FAILED(dialog.GetResult(item.put()))) return {};
  wchar_t* name = nullptr;
  if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &name))) {
    // The UTF-16 path as the system gave it, unpaired surrogates included.
    gateway::FolderAnswer answer{
        gateway::FolderAnswer::Kind::local_path, std::filesystem::path(std::wstring(name)), {}};
    ::CoTaskMemFree(name);
    return answer;
  }
  if (SUCCEEDED(item->GetDisplayName(SIGDN_URL, &name))) {
    // wchar_t is 16 bits wide on Windows, so its units can be viewed as UTF-16.
    const std::u16string_view units(reinterpret_cast<const char16_t*>(name), std::wcslen(name));
    gateway::FolderAnswer answer{gateway::FolderAnswer::Kind::url, {}, utf8::from_utf16_lossy(units)};
    ::CoTaskMemFree(name);
    return answer;
  }
  return {};
}

}  // namespace

gateway::DialogAnswer show_confirmation(HWND parent, const std::string& title, const std::string& message) {
  OpenDialog open(TDM_CLICK_BUTTON, IDCANCEL);
  // Must be active before the library is loaded, or the older common controls without
  // TaskDialogIndirect may be found. It stays active while the dialog runs.
  const ActivatedContext context(common_controls_context());
  const auto task_dialog = task_dialog_function();
  if (task_dialog == nullptr) return gateway::DialogAnswer::stopped;

  // The config holds only pointers, so these strings must live until the dialog returns.
  const std::wstring wide_title = display_text(title);
  const std::wstring wide_message = display_text(message);
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = parent;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | (parent != nullptr ? TDF_POSITION_RELATIVE_TO_WINDOW : 0);
  config.dwCommonButtons = TDCBF_OK_BUTTON | TDCBF_CANCEL_BUTTON;
  config.pszWindowTitle = wide_title.c_str();
  config.pszMainIcon = TD_WARNING_ICON;
  config.pszContent = wide_message.c_str();
  config.nDefaultButton = IDCANCEL;
  config.pfCallback = &task_dialog_events;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&open);

  int button = 0;
  const HRESULT shown = task_dialog(&config, &button, nullptr, nullptr);
  open.detach();
  // The posted Cancel click comes back as IDCANCEL, so the mark must be read first. It also
  // overrides an OK pressed just before the end.
  if (FAILED(shown) || open.ended()) return gateway::DialogAnswer::stopped;
  return button == IDOK ? gateway::DialogAnswer::ok : gateway::DialogAnswer::cancel;
}

gateway::FolderAnswer pick_folder(HWND parent, const std::string& title) {
  OpenDialog open(WM_CLOSE, 0);
  // Declared before `dialog`, so that the picker is released before COM is shut down for the
  // thread.
  const ComApartment apartment;
  ComPtr<IFileOpenDialog> dialog;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                reinterpret_cast<void**>(dialog.put())))) {
    return {};
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // Adds to the options the picker already has instead of replacing them.
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
  dialog->SetTitle(display_text(title).c_str());

  PickerEvents events(open);
  DWORD cookie = 0;
  const bool advised = SUCCEEDED(dialog->Advise(&events, &cookie));
  // An end during the setup found no window to post to, so the picker is not shown at all.
  const HRESULT shown = open.ended() ? E_ABORT : dialog->Show(parent);
  // `events` is on this stack, so the picker must drop it before the function returns.
  if (advised) dialog->Unadvise(cookie);
  open.detach();

  // Comes before the cancel test because an ended picker can also report ERROR_CANCELLED.
  if (open.ended()) return {};
  if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return {gateway::FolderAnswer::Kind::cancelled, {}, {}};
  if (FAILED(shown)) return {};
  return chosen_folder(*dialog.get());
}

void end_open_dialogs() { OpenDialog::end_all(); }

}  // namespace duvovu::shell::windows
