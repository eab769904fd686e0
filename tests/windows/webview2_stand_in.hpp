#pragma once
// What the stand-in WebView2 runtime saw of the loader's call, and what it
// logs for a program under test.
#include <windows.h>

namespace duvovu::testing {

struct StandInCall {
  enum Entry { none, runtime_export, loader_export };
  Entry entry = none;
  bool check_running_instance = false;
  int runtime_kind = -1;
  bool browser_folder_given = false;
  wchar_t user_data_folder[1024] = {};
  void* options = nullptr;
  void* handler = nullptr;
};

// Exported by the stand-in as "duvovu_stand_in_call".
using StandInCallFunction = const StandInCall*(__cdecl*)();

// For a test that loads the stand-in into its own process: how its serving
// web view behaves, and what was asked of it. Exported as
// "duvovu_stand_in_control"; the test sets and reads it on the UI thread.
struct StandInControl {
  // The next this many controller creations complete with this failure.
  int failing_controllers = 0;
  HRESULT controller_failure = E_FAIL;
  int environments = 0;
  int controllers = 0;
  int navigations = 0;
  int reloads = 0;
  int focus_moves = 0;
  int visible = -1;  // what put_IsVisible was last told; -1 before that
  int posted = 0;
  wchar_t last_posted[1024] = {};
};
using StandInControlFunction = StandInControl*(__cdecl*)();
// "duvovu_stand_in_fail_process": raises ProcessFailed with that kind on the
// web view. "duvovu_stand_in_page_says": the page posts that text.
using StandInFailProcessFunction = HRESULT(__cdecl*)(int kind);
using StandInPageSaysFunction = HRESULT(__cdecl*)(const wchar_t* text);

// Beside the stand-in: the log it appends to ("loaded" when a process loads
// it, "environment", "controller", "background a=ff r=.. g=.. b=.." for the
// controller's default background colour in hex, "navigate <address>"); the
// file whose presence makes it serve a web view that accepts everything; and
// the one that makes its controller one without a default background colour.
inline constexpr const wchar_t* kStandInLog = L"stand-in.log";
inline constexpr const wchar_t* kStandInServes = L"serves-page";
inline constexpr const wchar_t* kStandInPlainController = L"plain-controller";

}  // namespace duvovu::testing
