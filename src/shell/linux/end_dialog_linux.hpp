#pragma once
// Ends a modal dialog as unanswered, the way GTK needs (end_dialog_linux.cpp).
// `native_message` marks a message dialog the toolkit shows natively.
class wxDialog;

namespace duvovu::shell {

void end_dialog(wxDialog& dialog, bool native_message);

}  // namespace duvovu::shell
