#include "app/command_line.hpp"

namespace duvovu {

std::vector<std::string> command_line_arguments(int argc, char** argv) { return {argv, argv + argc}; }

// A program started from a terminal shares its streams.
void connect_standard_streams() {}

}  // namespace duvovu
