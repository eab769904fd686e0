#pragma once
// Starting this program again after an installed update, with the arguments
// it was started with (the Linux host; the Windows host starts the installed
// program itself, in desktop_toolkit_windows.cpp). The executable's path is taken when the process
// starts: once an installer has replaced the file, Linux names the running
// image "… (deleted)", and that path can no longer be started.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace duvovu {

class Relaunch {
 public:
  // Takes the executable's path and the arguments now.
  static Relaunch of_this_process(int argc, char** argv);

  // Replaces this process with the program now at the path taken at start.
  // Returns only when that cannot be done.
  void exec() const;

 private:
  std::optional<std::filesystem::path> executable_;
  std::vector<std::string> arguments_;
};

}  // namespace duvovu
