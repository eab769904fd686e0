#pragma once
// Paths as text. On Windows a path is UTF-16 and path::string() converts it
// through the ANSI code page, which loses any letter outside it (a Cyrillic
// user name on a Western system); u8string() never does.
#include <filesystem>
#include <string>

namespace duvovu {

inline std::string utf8_path(const std::filesystem::path& path) {
  auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace duvovu
