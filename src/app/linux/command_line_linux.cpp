#include "app/command_line.hpp"

namespace duvovu {

std::vector<std::string> command_line_arguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace duvovu
