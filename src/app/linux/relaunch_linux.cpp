#include "app/linux/relaunch_linux.hpp"

#include <unistd.h>

#include "platform/process.hpp"

namespace duvovu {

Relaunch Relaunch::of_this_process(int argc, char** argv) {
  Relaunch relaunch;
  relaunch.executable_ = platform::own_executable();
  relaunch.arguments_.assign(argv, argv + argc);
  return relaunch;
}

void Relaunch::exec() const {
  if (!executable_) return;
  std::vector<std::string> storage = arguments_;
  std::vector<char*> arguments;
  for (auto& argument : storage) arguments.push_back(argument.data());
  arguments.push_back(nullptr);
  ::execv(executable_->c_str(), arguments.data());
}

}  // namespace duvovu
