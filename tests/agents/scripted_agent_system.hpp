#pragma once
// What the scripted agent needs from the operating system, one file per
// system (linux/scripted_agent_linux.cpp, windows/scripted_agent_windows.cpp).
#include <string>
#include <utility>
#include <vector>

namespace scripted_agent {

// Standard input and output carry bytes exactly (no text-mode line ends).
void use_binary_streams();

long long own_pid();

// Starts a long-sleeping child of our own; its pid, or -1.
long long start_grandchild();

// The arguments as UTF-8. On Windows the narrow argv is in the ANSI code
// page, which cannot hold every folder name an install may have.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// The environment as UTF-8 name and value pairs.
std::vector<std::pair<std::string, std::string>> environment();

}  // namespace scripted_agent
