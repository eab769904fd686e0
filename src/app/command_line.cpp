#include "app/command_line.hpp"

#include <algorithm>

#include "core/app_identity.hpp"
#include "core/app_version.hpp"

namespace duvovu {

InformationRequest information_request(const std::vector<std::string>& arguments) {
  const auto given = [&](std::string_view option) {
    return arguments.size() > 1 && std::find(arguments.begin() + 1, arguments.end(), option) != arguments.end();
  };
  if (given("--help")) return InformationRequest::help;
  if (given("--version")) return InformationRequest::version;
  return InformationRequest::none;
}

std::string version_text() { return std::string(kProductName) + " " + std::string(kVersion) + "\n"; }

std::string help_text() {
  return "Usage: corvanta-duvovu [--background | --quit | --help | --version]\n"
         "\n"
         "Corvanta Duvovu connects this computer to the Corvanta service. Started without\n"
         "options it shows its window; a second start shows the running one's window.\n"
         "\n"
         "  --background  start in the notification area without showing the window,\n"
         "                as at sign-in\n"
         "  --quit        ask the running Corvanta Duvovu to quit and wait for it to end;\n"
         "                exit status 0: it ended, its window hidden; 3: it ended, its\n"
         "                window shown; 2: none was running; 1: it could not be done\n"
         "  --help        show this text and exit\n"
         "  --version     show the version and exit\n";
}

}  // namespace duvovu
