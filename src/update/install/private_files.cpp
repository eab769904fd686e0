// The parts that differ by system are in private_files_{posix,windows}.cpp.
#include "update/private_files.hpp"

#include <algorithm>
#include <system_error>

namespace duvovu {

void PrivateDirectory::remove() noexcept {
  // An empty path means nothing is owned, as after keep(), a move or an earlier remove().
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  path_.clear();
}

std::string installer_file_name(std::string_view artifact_name) {
  std::string name = "installer";
  // Only the last dot counts: "app.tar.gz" gives "installer.gz", while "setup." gives plain
  // "installer".
  auto dot = artifact_name.rfind('.');
  if (dot == std::string_view::npos) return name;
  auto extension = artifact_name.substr(dot + 1);
  // Allowing just ASCII letters and digits keeps separators and spaces out of the file name.
  bool plain = !extension.empty() && extension.size() <= 8 &&
               std::all_of(extension.begin(), extension.end(), [](char c) {
                 return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
               });
  if (plain) name += "." + std::string(extension);
  return name;
}

}  // namespace duvovu
