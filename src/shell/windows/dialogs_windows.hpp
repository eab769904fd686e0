#pragma once
// The confirmations and the folder picker on Windows. Each runs modally on
// the UI thread (the calling thread, which must be the one owning `parent`)
// and returns once the person has answered, or once end_open_dialogs() has
// ended it: then the answer is `stopped`.
//
// Callers check for a quit under way before showing anything new: only the
// dialogs open at the time are ended.
#include <windows.h>

#include <string>

#include "gateway/services.hpp"

namespace duvovu::shell::windows {

// A warning task dialog with the system's OK and Cancel; Cancel is the
// default, so a stray Enter never approves. Closing it counts as Cancel.
// `parent` may be null.
gateway::DialogAnswer show_confirmation(HWND parent, const std::string& title, const std::string& message);

// The system's picker for one file-system folder. `parent` may be null.
gateway::FolderAnswer pick_folder(HWND parent, const std::string& title);

// Ends every dialog of this module that is open, as Cancel would, and makes
// each answer `stopped`. Any thread.
void end_open_dialogs();

}  // namespace duvovu::shell::windows
