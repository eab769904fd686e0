#pragma once
// The program's arguments as UTF-8, program path first, and the options the
// program answers without starting the host.
#include <string>
#include <string_view>
#include <vector>

namespace duvovu {

// On Windows from the wide command line (the narrow argv is in the ANSI code
// page, which cannot hold every path or name); elsewhere argv as given.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// What "--help" or "--version" among the arguments after the program asks
// for ("--help" when both are there); nothing for any other command line,
// which starts the host as always.
enum class InformationRequest { none, help, version };
InformationRequest information_request(const std::vector<std::string>& arguments);

// The product's name and version, and the options the host understands; each
// text ends in a line break.
std::string version_text();
std::string help_text();

// Writes `text` where the person who started the program sees it: the
// standard output or error stream. On Windows a GUI program has none of its
// own; streams its starter handed it (a pipe, a file) are used, else it
// attaches to the console of the program that started it, when there is
// one, and lines end in CR LF. Only for a launch that prints and then ends:
// a program attached to a console ends when that console is closed. False
// when the text could not be written.
enum class StandardStream { output, error };
bool write_standard_stream(StandardStream stream, std::string_view text);

}  // namespace duvovu
