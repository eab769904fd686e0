#include <gtk/gtk.h>
#include <wx/dialog.h>

#include "shell/linux/end_dialog_linux.hpp"

namespace duvovu::shell {

void end_dialog(wxDialog& dialog, bool native_message) {
  // wxGTK runs a message dialog with gtk_dialog_run, which EndModal does not reach.
  if (native_message) {
    if (auto* widget = dialog.GetHandle(); widget != nullptr && GTK_IS_DIALOG(widget)) {
      gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_DELETE_EVENT);
    }
    return;
  }
  if (dialog.IsModal()) dialog.EndModal(wxID_CANCEL);
}

}  // namespace duvovu::shell
