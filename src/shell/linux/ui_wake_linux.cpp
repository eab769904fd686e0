// Waking the UI thread on wxWidgets: CallAfter queues an event, safe from any
// thread, and nested (modal) loops serve it too.
#include <wx/app.h>

#include "shell/ui_wake.hpp"

namespace duvovu::shell {

void prepare_ui_wake() {}
void wake_ui_thread() { wxTheApp->CallAfter([] { run_queued_ui_work(); }); }
void end_ui_wake() {}

}  // namespace duvovu::shell
