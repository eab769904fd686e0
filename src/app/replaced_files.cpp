#include "app/replaced_files.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "platform/process.hpp"

namespace duvovu {
namespace {

bool set_aside_by_setup(const std::string& name) {
  constexpr std::string_view kMark = ".replaced-";
  const auto mark = name.rfind(kMark);
  if (mark == std::string::npos || mark == 0) return false;
  const auto number = std::string_view(name).substr(mark + kMark.size());
  return !number.empty() && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void remove_replaced_files(const std::filesystem::path& program_folder) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(program_folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const auto name = entry->path().filename().u8string();
    if (!set_aside_by_setup(std::string(name.begin(), name.end()))) continue;
    std::error_code ignored;  // still running: left for a later start
    std::filesystem::remove_all(entry->path(), ignored);
  }
}

void remove_replaced_files_beside_program() {
  if (auto executable = platform::own_executable()) remove_replaced_files(executable->parent_path());
}

}  // namespace duvovu
