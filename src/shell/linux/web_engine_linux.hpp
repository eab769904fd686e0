#pragma once
// Process-wide settings for GTK and WebKitGTK.

namespace duvovu::shell {

// Settles process-wide choices for the toolkit and the web engine; called
// once, before the toolkit starts.
void prepare_web_engine();

}  // namespace duvovu::shell
