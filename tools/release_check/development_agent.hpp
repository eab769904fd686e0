#pragma once
// Whether a sidecar folder handed to the release is, or holds files of, the
// development agent (devagent/), which must never ship as the real agent.
// The folder is read as the setup program will pack it: symbolic links
// followed, whatever separators the path ends in. Files are compared for
// what they do, not byte for byte: line endings, comments and layout are
// set aside, and the development agent's identifying strings are looked for
// in everything, and a module whose texts another file nearly all holds is
// recognised too: a copy with CRLF line endings, stripped comments, minified,
// or a bundle of its modules.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace duvovu {

// JavaScript source reduced to what runs: no comments, line endings unified,
// whitespace kept only where it separates two words. Strings and template
// literals stay as written.
std::string normalised_script(std::string_view source);

// The string and template texts of JavaScript source, in order, escapes
// read. A minifier renames and reflows code but keeps these.
std::vector<std::string> script_literals(std::string_view source);

// Fails with "<sidecar> is the development agent" or "<sidecar> holds the
// development agent's <file>" (<file> relative to `devagent`).
Status check_not_development_agent(const std::filesystem::path& sidecar, const std::filesystem::path& devagent);

}  // namespace duvovu
