#include "app/desktop_toolkit.hpp"

namespace duvovu {

void name_program_for_desktop(std::string_view) {}

std::string display_failure() { return "the window system cannot be initialized"; }

}  // namespace duvovu
