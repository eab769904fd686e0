#pragma once
// The program's arguments as UTF-8, program path first.
#include <string>
#include <vector>

namespace duvovu {

// On Windows from the wide command line (the narrow argv is in the ANSI code
// page, which cannot hold every path or name); elsewhere argv as given.
std::vector<std::string> command_line_arguments(int argc, char** argv);

}  // namespace duvovu
