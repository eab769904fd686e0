#include <wx/dialog.h>

#include "shell/end_dialog.hpp"

namespace duvovu::shell {

void end_dialog(wxDialog& dialog, bool) {
  if (dialog.IsModal()) dialog.EndModal(wxID_CANCEL);
}

}  // namespace duvovu::shell
