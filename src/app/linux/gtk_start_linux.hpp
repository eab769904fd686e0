#pragma once
// What the Linux desktop host asks of GTK itself, beneath wxWidgets
// (gtk_start_linux.cpp).
#include <string>
#include <string_view>

namespace duvovu {

// Before the toolkit starts: the name the desktop matches our windows to our
// desktop entry by, where the toolkit has one.
void name_program_for_desktop(std::string_view identifier);

// Why the toolkit could not start: in practice, no display to open.
std::string display_failure();

}  // namespace duvovu
