#pragma once
// What the stand-in WebView2 runtime saw of the loader's call.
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

}  // namespace duvovu::testing
