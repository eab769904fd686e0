#include "app/relaunch.hpp"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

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
#ifdef _WIN32
  ::_execv(executable_->string().c_str(), arguments.data());
#else
  ::execv(executable_->c_str(), arguments.data());
#endif
}

}  // namespace duvovu
