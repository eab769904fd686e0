#include <cstdio>

#include "app/command_line.hpp"

namespace duvovu {

std::vector<std::string> command_line_arguments(int argc, char** argv) { return {argv, argv + argc}; }

bool write_standard_stream(StandardStream stream, std::string_view text) {
  std::FILE* file = stream == StandardStream::output ? stdout : stderr;
  return std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
}

}  // namespace duvovu
