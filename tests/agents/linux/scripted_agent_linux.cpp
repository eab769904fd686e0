/*
 * Gives the scripted agent its process id, a sleeping child, its arguments and its environment on
 * Linux, where streams and arguments need no conversion.
 */
#include <unistd.h>

#include "../scripted_agent_system.hpp"

extern char** environ;

namespace scripted_agent {

void use_binary_streams() {}

long long own_pid() { return static_cast<long long>(getpid()); }

long long start_grandchild() {
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit keeps the forked copy from flushing stdio buffers it
    // shares in content with the agent.
    _exit(127);
  }
  return pid;
}

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

std::vector<std::pair<std::string, std::string>> environment() {
  std::vector<std::pair<std::string, std::string>> entries;
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    auto equals = text.find('=');
    entries.emplace_back(text.substr(0, equals), equals == std::string::npos ? "" : text.substr(equals + 1));
  }
  return entries;
}

}  // namespace scripted_agent
