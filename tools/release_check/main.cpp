// duvovu-release-check: the release tooling's check of its own output with
// the host's code (scripts/release runs it before it reports success).
//
//   duvovu-release-check version <version> [--published <latest.json>]
//   duvovu-release-check location <url>
//   duvovu-release-check sidecar <folder> --development-agent <devagent folder>
//   duvovu-release-check program <program.exe>    (its version resource's strings, as JSON)
//   duvovu-release-check release <folder> --location <url> --public-key <minisign .pub file>
//       --publisher-organization <O> --publisher-common-name <CN> [--publisher-fingerprint <sha256>]
//       [--version <version>] [--program <corvanta-duvovu.exe>] [--trust-anchors <pem>]
//       [--publisher-tool <program>]
//
// Exit status 0: passed; 1: refused (the reason on standard error); 2: usage.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "core/json.hpp"
#include "development_agent.hpp"
#include "program_version.hpp"
#include "release_check.hpp"
#include "update/verify/release_location.hpp"

namespace {

// Returns the exit status itself, so a caller ends with `return usage();`, as main does for a
// missing or unknown command. The text goes to standard error, which leaves standard output to the
// results that show_program and check_release print.
int usage() {
  std::fputs(
      "usage: duvovu-release-check version <version> [--published <latest.json>]\n"
      "       duvovu-release-check location <url>\n"
      "       duvovu-release-check sidecar <folder> --development-agent <devagent folder>\n"
      "       duvovu-release-check program <program.exe>\n"
      "       duvovu-release-check release <folder> --location <url> --public-key <file>\n"
      "           --publisher-organization <O> --publisher-common-name <CN> [--publisher-fingerprint <sha256>]\n"
      "           [--version <version>] [--program <corvanta-duvovu.exe>] [--trust-anchors <pem>]\n"
      "           [--publisher-tool <program>]\n",
      stderr);
  return 2;
}

// "--name value" pairs after the positional arguments; nothing when one is
// unknown or lacks its value.
std::optional<std::map<std::string, std::string>> options(std::span<const std::string> arguments,
                                                          std::span<const std::string_view> known) {
  std::map<std::string, std::string> found;
  // Takes the arguments in pairs. With `--version 1.2.3 --program` there are three, so at i = 2 no
  // value follows and the result is nothing. Only the name is compared with `known`: a value that
  // itself starts with "--" is accepted as a value.
  for (std::size_t i = 0; i < arguments.size(); i += 2) {
    if (i + 1 >= arguments.size() || std::find(known.begin(), known.end(), arguments[i]) == known.end())
      return std::nullopt;
    // A name given twice keeps its last value.
    found[arguments[i]] = arguments[i + 1];
  }
  return found;
}

// Gives back status 1, so that a failed check is reported and ended by one `return refuse(...)`.
int refuse(const std::string& reason) {
  std::fprintf(stderr, "release check: %s\n", reason.c_str());
  return 1;
}

int check_version(std::span<const std::string> arguments) {
  if (arguments.empty()) return usage();
  static constexpr std::string_view known[] = {"--published"};
  auto given = options(arguments.subspan(1), known);
  if (!given) return usage();
  // Without --published, operator[] yields an empty string and so an empty path, for which
  // check_next_version looks at the form of the version alone and compares it with nothing.
  if (auto next = duvovu::check_next_version(arguments[0], (*given)["--published"]); !next) return refuse(next.error());
  return 0;
}

int check_location(std::span<const std::string> arguments) {
  if (arguments.size() != 1) return usage();
  if (auto checked = duvovu::check_release_location(arguments[0]); !checked) return refuse(checked.error());
  return 0;
}

int check_sidecar(std::span<const std::string> arguments) {
  // The order is fixed here, folder, option name, folder, so options() is not needed.
  if (arguments.size() != 3 || arguments[1] != "--development-agent") return usage();
  if (auto checked = duvovu::check_not_development_agent(arguments[0], arguments[2]); !checked)
    return refuse(checked.error());
  return 0;
}

int show_program(std::span<const std::string> arguments) {
  if (arguments.size() != 1) return usage();
  std::ifstream in(arguments[0], std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  // The iterators read from the stream's buffer and leave the stream's own flags alone. A file
  // that could not be opened has failbit set without eofbit, which is what this test catches; an
  // empty file passes it and is refused by read_program_version instead.
  if (!in && !in.eof()) return refuse("cannot read " + arguments[0]);
  // The span only points into `bytes`, which therefore has to stay alive and unchanged during the
  // call.
  auto version = duvovu::read_program_version({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  if (!version) return refuse(arguments[0] + ": " + version.error());
  std::printf("%s\n", duvovu::Json(version->strings).dump().c_str());
  return 0;
}

int check_release(std::span<const std::string> arguments) {
  if (arguments.empty()) return usage();
  static constexpr std::string_view known[] = {"--location",  "--public-key",    "--publisher-organization",
                                               "--publisher-common-name", "--publisher-fingerprint",
                                               "--version",   "--program",       "--trust-anchors",
                                               "--publisher-tool"};
  auto given = options(arguments.subspan(1), known);
  // Only the location and the public key are demanded here. The publisher's names may be left out
  // without a usage error and then reach the settings as empty strings.
  if (!given || !given->contains("--location") || !given->contains("--public-key")) return usage();
  // operator[] gives an empty string for an option that was not passed, so the assignments below
  // need no test for each optional one.
  auto& option = *given;

  std::ifstream key_file(option["--public-key"], std::ios::binary);
  const std::string key_text{std::istreambuf_iterator<char>(key_file), {}};
  if (!key_file && !key_file.eof()) return refuse("cannot read the public key " + option["--public-key"]);

  duvovu::ReleaseCheck check;
  check.folder = arguments[0];
  // The whole text of the key file is encoded, not just its key line, because the setting holds
  // the file in base64 and MinisignPublicKey::from_setting takes it in that form.
  check.settings.public_key = duvovu::encode_base64(
      {reinterpret_cast<const std::uint8_t*>(key_text.data()), key_text.size()});
  check.settings.location = option["--location"];
  check.settings.publisher_organization = option["--publisher-organization"];
  check.settings.publisher_common_name = option["--publisher-common-name"];
  check.settings.publisher_fingerprint = option["--publisher-fingerprint"];
  // An empty version accepts whatever version latest.json offers, and an empty program below skips
  // the check of the host program.
  check.version = option["--version"];
  check.program = option["--program"];
  check.publisher.trust_anchors = option["--trust-anchors"];
  // contains() tells an option that is absent, which takes the tool set at build time, from one
  // given as an empty string, which is passed on as it is.
  check.publisher.tool = option.contains("--publisher-tool") ? option["--publisher-tool"] : DUVOVU_PUBLISHER_TOOL;

  auto checked = duvovu::check_release(check);
  if (!checked) return refuse(checked.error());
  std::printf("release check passed: %s offers %s\n", checked->file_name.c_str(), checked->version.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // Has to come before subspan(1), which requires at least one element.
  if (arguments.empty()) return usage();
  const std::span<const std::string> rest = std::span(arguments).subspan(1);
  if (arguments[0] == "version") return check_version(rest);
  if (arguments[0] == "location") return check_location(rest);
  if (arguments[0] == "program") return show_program(rest);
  if (arguments[0] == "sidecar") return check_sidecar(rest);
  if (arguments[0] == "release") return check_release(rest);
  return usage();
}
