// scripts/release end to end. A release made with throw-away keys
// (scripts/release-dev-keys) is published as it is on the update suite's
// local HTTPS release host, and the host's own update check, with the
// settings those keys give, offers, downloads, verifies and starts that very
// setup program. Linux cannot run a Windows setup program, so the check's
// installer start is a stand-in that keeps the bytes it was handed; the copy
// it updated is the version its programs say, and is not offered the release
// again. And the inputs the script must refuse, before it builds or writes
// anything.
#include <gtest/gtest.h>

#include <sodium.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <functional>
#include <regex>
#include <sstream>
#include <variant>

#include "core/app_version.hpp"
#include "core/base64.hpp"
#include "package_manifest.hpp"
#include "program_version.hpp"
#include "update_session.hpp"

namespace duvovu::testing {
namespace {

namespace fs = std::filesystem;

const std::string kOrganization = "Quenrich Test, Inc.";
const std::string kCommonName = "Corvanta Duvovu Tést Release";
const std::string kPassword = "correct horse battery staple";

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::uint8_t> read_bytes(const fs::path& file) {
  const auto text = read_text(file);
  return {text.begin(), text.end()};
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Finished {
  int status = -1;
  std::string errors;
  std::string output;
};

// Runs `program` with `arguments` and no terminal, `environment` (shell words
// before it: "NAME=value", or a command and ";") set for it.
Finished run_program(const std::string& environment, const fs::path& program, const std::vector<std::string>& arguments) {
  const auto streams = fresh_directory("release-streams");
  std::string command = environment + " " + quoted(program.string());
  for (const auto& argument : arguments) command += " " + quoted(argument);
  command += " </dev/null >" + quoted((streams / "stdout").string()) + " 2>" + quoted((streams / "stderr").string());
  const int status = std::system(command.c_str());
  Finished finished{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(streams / "stderr"),
                    read_text(streams / "stdout")};
  fs::remove_all(streams);
  return finished;
}

// Runs a script of the tree (or of `tree`) with the minisign password in its environment.
Finished run_script(const std::string& script, const std::vector<std::string>& arguments,
                    const std::string& password = kPassword, const fs::path& tree = DUVOVU_SOURCE_DIR) {
  return run_program("DUVOVU_MINISIGN_PASSWORD=" + quoted(password), tree / "scripts" / script, arguments);
}

// Throw-away keys with a password and a subject that needs care (a comma, a
// letter outside ASCII), and a stand-in for the real agent's files.
struct ReleaseInputs {
  fs::path dir = fresh_directory("release-inputs");
  fs::path keys = dir / "keys";
  fs::path sidecar = dir / "sidecar";

  static const ReleaseInputs& shared() {
    static ReleaseInputs inputs;
    return inputs;
  }
  ~ReleaseInputs() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  // The release of 0.3.0 (the tree says another version) into `output`;
  // without `check_tool`, the script builds its release check itself.
  std::vector<std::string> arguments(const std::string& location, const fs::path& output, const fs::path& build,
                                     const std::string& check_tool = DUVOVU_RELEASE_CHECK) const {
    std::vector<std::string> made = {"--location",        location,
                                     "--sidecar",         sidecar.string(),
                                     "--certificate",     (keys / "codesign.pem").string(),
                                     "--certificate-key", (keys / "codesign.key").string(),
                                     "--minisign-key",    (keys / "minisign.key").string(),
                                     "--trust-anchors",   (keys / "anchors.pem").string(),
                                     "--output",          output.string(),
                                     "--build-dir",       build.string(),
                                     "--version",         "0.3.0"};
    if (!check_tool.empty()) made.insert(made.end(), {"--check-tool", check_tool});
    return made;
  }

 private:
  ReleaseInputs() {
    auto made = run_script("release-dev-keys", {keys.string(), kOrganization, kCommonName});
    if (made.status != 0) throw std::runtime_error("release-dev-keys failed: " + made.errors);
    // The roots as a bundle may hold them: with a comment and a blank line around.
    std::ofstream(keys / "anchors.pem") << "# the release test's root\n" << read_text(keys / "codesign.pem") << "\n";
    fs::create_directories(sidecar);
    std::ofstream(sidecar / "agent.cjs") << "'use strict';\n// Corvanta Duvovu agent (the release test's stand-in)\n";
    std::ofstream(sidecar / "browser-host.cjs") << "'use strict';\n// Corvanta Duvovu browser host (stand-in)\n";
  }
};

// Replaces the value after `option` in `arguments`, or drops both when `value` is empty.
std::vector<std::string> with(std::vector<std::string> arguments, const std::string& option, const std::string& value) {
  for (auto at = arguments.begin(); at != arguments.end(); ++at) {
    if (*at != option) continue;
    if (value.empty()) arguments.erase(at, at + 2);
    else *(at + 1) = value;
    return arguments;
  }
  arguments.push_back(option);
  arguments.push_back(value);
  return arguments;
}

// A sidecar made of the release's stand-in and the development agent's file
// `file`, put there by `place` (a copy, a link, a changed copy).
std::string sidecar_with(const ReleaseInputs& inputs, const std::string& file,
                         void (*place)(const fs::path& from, const fs::path& to)) {
  auto sidecar = fresh_directory("release-sidecar");
  fs::copy(inputs.sidecar, sidecar);
  fs::create_directories((sidecar / file).parent_path());
  place(fs::path(DUVOVU_SOURCE_DIR) / "devagent" / file, sidecar / file);
  return sidecar.string();
}

void copied(const fs::path& from, const fs::path& to) { fs::copy_file(from, to); }
void linked(const fs::path& from, const fs::path& to) { fs::create_symlink(from, to); }

void with_crlf(const fs::path& from, const fs::path& to) {
  std::string text;
  for (char c : read_text(from)) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::ofstream(to, std::ios::binary) << text;
}

// As a minifier leaves it: names shortened, code reflowed and reordered.
void minified(const fs::path& from, const fs::path& to) {
  const std::string command = quoted(DUVOVU_SOURCE_DIR "/node_modules/.bin/terser") + " " + quoted(from.string()) +
                              " --compress --mangle --toplevel -o " + quoted(to.string());
  if (std::system(command.c_str()) != 0) throw std::runtime_error("terser failed on " + from.string());
}

// As a bundler leaves it: no comment lines, no indentation.
void without_comments(const fs::path& from, const fs::path& to) {
  std::istringstream in(read_text(from));
  std::ofstream out(to, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    line.erase(0, line.find_first_not_of(' '));
    if (!line.empty() && !line.starts_with("//")) out << line << '\n';
  }
}

// The latest.json of an earlier release of `version`, as the release location serves it.
std::string published_manifest(const std::string& version) {
  return Json{{"version", version},
              {"platforms", {{"windows-x86_64", {{"url", "https://127.0.0.1/updates/old.exe"}, {"signature", "c2ln"}}}}}}
      .dump();
}

struct RefusalRow {
  const char* name;
  std::vector<std::string> (*change)(std::vector<std::string>, const ReleaseInputs&);
  std::string says;                  // part of the script's reason
  std::string password = kPassword;  // of the minisign key
  std::string published = {};        // the version a latest.json already in the output offers
};

const RefusalRow kRefusals[] = {
    {"development_agent", [](auto a, auto&) { return with(a, "--sidecar", DUVOVU_SOURCE_DIR "/devagent"); },
     "is the development agent"},
    {"development_agent_library_file",
     [](auto a, auto& inputs) { return with(a, "--sidecar", sidecar_with(inputs, "lib/service.cjs", copied)); },
     "holds the development agent's lib/service.cjs"},
    {"development_agent_with_trailing_separator",
     [](auto a, auto& inputs) { return with(a, "--sidecar", sidecar_with(inputs, "lib/service.cjs", copied) + "/"); },
     "holds the development agent's lib/service.cjs"},
    {"development_agent_through_a_linked_folder",
     [](auto a, auto&) {
       const auto link = fresh_directory("release-sidecar-link") / "sidecar";
       fs::create_directory_symlink(DUVOVU_SOURCE_DIR "/devagent", link);
       return with(a, "--sidecar", link.string());
     },
     "is the development agent"},
    {"development_agent_linked_library_file",
     [](auto a, auto& inputs) { return with(a, "--sidecar", sidecar_with(inputs, "lib/service.cjs", linked)); },
     "holds the development agent's lib/service.cjs"},
    {"development_agent_with_crlf_line_endings",
     [](auto a, auto& inputs) { return with(a, "--sidecar", sidecar_with(inputs, "lib/pairing.cjs", with_crlf)); },
     "holds the development agent's lib/pairing.cjs"},
    {"development_agent_minified",
     [](auto a, auto& inputs) { return with(a, "--sidecar", sidecar_with(inputs, "lib/service.cjs", minified)); },
     "holds the development agent's lib/service.cjs"},
    {"development_agent_without_comments",
     [](auto a, auto&) {
       auto sidecar = fresh_directory("release-sidecar");
       for (const auto& entry : fs::recursive_directory_iterator(DUVOVU_SOURCE_DIR "/devagent")) {
         const auto to = sidecar / fs::relative(entry.path(), DUVOVU_SOURCE_DIR "/devagent");
         if (entry.is_directory()) fs::create_directories(to);
         else if (entry.path().extension() == ".cjs") without_comments(entry.path(), to);
       }
       return with(a, "--sidecar", sidecar.string());
     },
     "is the development agent"},
    {"version_with_leading_v", [](auto a, auto&) { return with(a, "--version", "v0.3.0"); },
     "is not a semantic version"},
    {"version_with_two_parts", [](auto a, auto&) { return with(a, "--version", "0.3"); }, "is not a semantic version"},
    {"version_with_trailing_space", [](auto a, auto&) { return with(a, "--version", "0.3.0 "); },
     "is not a semantic version"},
    {"version_with_leading_zero", [](auto a, auto&) { return with(a, "--version", "0.03.0"); },
     "is not a semantic version"},
    {"version_already_published", [](auto a, auto&) { return a; }, "0.3.0 is not newer than the published 0.3.0",
     kPassword, "0.3.0"},
    {"version_older_than_published", [](auto a, auto&) { return a; },
     "0.3.0 is not newer than the published 0.10.0", kPassword, "0.10.0"},
    {"version_older_than_the_published_manifest_given",
     [](auto a, auto&) {
       const auto copy = fresh_directory("release-published") / "latest.json";
       std::ofstream(copy) << published_manifest("0.10.0");
       return with(a, "--published", copy.string());
     },
     "0.3.0 is not newer than the published 0.10.0"},
    {"published_manifest_missing", [](auto a, auto& inputs) { return with(a, "--published", (inputs.dir / "absent.json").string()); },
     "absent.json is missing"},
    {"prerelease_of_the_published", [](auto a, auto&) { return with(a, "--version", "0.3.0-rc.1"); },
     "0.3.0-rc.1 is not newer than the published 0.3.0", kPassword, "0.3.0"},
    {"no_minisign_key", [](auto a, auto&) { return with(a, "--minisign-key", ""); }, "no minisign secret key"},
    {"minisign_key_missing", [](auto a, auto& inputs) { return with(a, "--minisign-key", (inputs.dir / "absent.key").string()); },
     "absent.key is missing"},
    {"wrong_minisign_password", [](auto a, auto&) { return a; }, "the minisign key cannot be opened",
     "not the password"},
    {"no_code_signing_key", [](auto a, auto&) { return with(a, "--certificate-key", ""); },
     "no code-signing key"},
    {"certificate_missing", [](auto a, auto& inputs) { return with(a, "--certificate", (inputs.dir / "absent.pem").string()); },
     "absent.pem is missing"},
    {"http_location", [](auto a, auto&) { return with(a, "--location", "http://127.0.0.1/updates/"); },
     "must be an https address"},
    {"location_without_folder_slash", [](auto a, auto&) { return with(a, "--location", "https://127.0.0.1/updates"); },
     "ending in /"},
    {"location_without_host", [](auto a, auto&) { return with(a, "--location", "https:///updates/"); },
     "the release location must name a host"},
    {"location_port_out_of_range", [](auto a, auto&) { return with(a, "--location", "https://127.0.0.1:99999/updates/"); },
     "the release location's port must be a number from 1 to 65535"},
    {"location_with_space", [](auto a, auto&) { return with(a, "--location", "https://127.0.0.1/my updates/"); },
     "the release location may hold only letters, digits and - . _ ~ : / %"},
    {"location_with_user", [](auto a, auto&) { return with(a, "--location", "https://publisher@127.0.0.1/updates/"); },
     "the release location must have no user name or password"},
    {"location_with_backslash_before_at",
     [](auto a, auto&) { return with(a, "--location", "https://evil.test\\@127.0.0.1/updates/"); },
     "the release location must have no user name or password"},
    {"location_with_encoded_dot_segment",
     [](auto a, auto&) { return with(a, "--location", "https://127.0.0.1/updates/%2e%2e/"); },
     "the release location must have no dot segments"},
    {"location_with_semicolon", [](auto a, auto&) { return with(a, "--location", "https://127.0.0.1/updates;/"); },
     "the release location may hold only letters, digits and - . _ ~ : / %"},
    {"location_ending_the_generated_string",
     [](auto a, auto&) { return with(a, "--location", "https://127.0.0.1/a)duvovu\"/"); },
     "the release location may hold only letters, digits and - . _ ~ : / %"},
    {"location_with_query", [](auto a, auto&) { return with(a, "--location", "https://127.0.0.1/updates/?beta/"); },
     "the release location must have no query or fragment"},
    {"prerelease_version", [](auto a, auto&) { return with(a, "--version", "0.4.0-rc.1"); },
     "0.4.0-rc.1 has a pre-release or build part"},
};

class ReleaseRefusal : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(ReleaseRefusal, StopsBeforeBuildingOrWriting) {
  const auto& row = GetParam();
  const auto& inputs = ReleaseInputs::shared();
  const auto work = fresh_directory("release-refused");
  const auto output = work / "out", build = work / "build";
  std::string published;
  if (!row.published.empty()) {
    fs::create_directories(output);
    published = published_manifest(row.published);
    std::ofstream(output / "latest.json") << published;
  }

  auto finished = run_script("release", row.change(inputs.arguments("https://127.0.0.1/updates/", output, build), inputs),
                             row.password);

  EXPECT_NE(finished.status, 0);
  EXPECT_NE(finished.errors.find(row.says), std::string::npos) << finished.errors;
  EXPECT_FALSE(fs::exists(build / "windows")) << "the Windows build started";
  if (row.published.empty()) {
    EXPECT_FALSE(fs::exists(output));
  } else {
    EXPECT_EQ(read_text(output / "latest.json"), published);
    EXPECT_EQ(std::distance(fs::directory_iterator(output), fs::directory_iterator()), 1);
  }
  fs::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(Table, ReleaseRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A fresh clone before npm ci: the release check cannot be built, and the
// script says why itself.
TEST(ReleaseRefusal, NamesMissingNodeModules) {
  const auto& inputs = ReleaseInputs::shared();
  const auto work = fresh_directory("release-clone");
  const auto tree = work / "clone";
  fs::create_directories(tree / "scripts");
  for (const char* script : {"release", "certificate-env"})
    fs::copy_file(fs::path(DUVOVU_SOURCE_DIR) / "scripts" / script, tree / "scripts" / script);
  fs::copy_file(DUVOVU_SOURCE_DIR "/CMakeLists.txt", tree / "CMakeLists.txt");

  auto finished = run_script("release", inputs.arguments("https://127.0.0.1/updates/", work / "out", work / "build", ""),
                             kPassword, tree);

  EXPECT_NE(finished.status, 0);
  EXPECT_NE(finished.errors.find("node_modules is missing: run npm ci in " + tree.string()), std::string::npos)
      << finished.errors;
  EXPECT_FALSE(fs::exists(work / "build" / "check")) << "the release check's build started";
  fs::remove_all(work);
}

// The update check of a host built with the release's settings, against the
// release folder on the local HTTPS host, with the agent handing over the
// release policy the release wrote.
class ReleaseInstall {
 public:
  ReleaseInstall(const ReleaseInputs& inputs, const std::string& location, const Json& policy)
      : layout_(answer(policy) + "\n" + answer(nullptr) + "\n" + answer(nullptr) + "\n"),
        temp_root_(fresh_directory("release-install")) {
    const auto& release = ReleaseHost::shared();
    context.settings.public_key = encode_base64_text(read_text(inputs.keys / "minisign.pub"));
    context.settings.location = location;
    context.settings.publisher_organization = kOrganization;
    context.settings.publisher_common_name = kCommonName;
    context.ca_bundle = release.dir / "root.pem";
    context.temp_root = temp_root_;
    context.publisher.tool = DUVOVU_PUBLISHER_TOOL;
    context.publisher.trust_anchors = inputs.keys / "codesign.pem";
    context.platform = "windows-x86_64";
    context.run_installer = [this](std::span<const std::uint8_t> bytes, std::string_view name,
                                     const fs::path&) -> asio::awaitable<Status> {
      started.assign(bytes.begin(), bytes.end());
      started_name = name;
      co_return Status{};
    };
    context.restart = [this] { ++restarts; };
    auto pipe = launch_agent(pool.get_executor(), layout_.config());
    if (!pipe) ADD_FAILURE() << "cannot launch the scripted agent: " << pipe.error();
    else *lock_now(host.agent_connection()) = std::move(*pipe);
  }
  ~ReleaseInstall() {
    lock_now(host.agent_connection())->reset();
    pool.join();
    fs::remove_all(temp_root_);
  }

  std::string check() {
    run(pool, run_update_check(host, context));
    return *lock_now(host.update_message());
  }
  std::vector<std::string> agent_saw() const {
    std::vector<std::string> seen;
    auto lines = layout_.recorded();
    for (std::size_t i = 1; i < lines.size(); ++i) seen.push_back(lines[i].at("method").get<std::string>());
    return seen;
  }

  TaskPool pool;
  Host host;
  UpdateContext context;  // of a copy at the tree's version, unless a test says otherwise
  std::vector<std::uint8_t> started;
  std::string started_name;
  int restarts = 0;

 private:
  static std::string encode_base64_text(const std::string& text) {
    return encode_base64({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }

  TestLayout layout_;
  fs::path temp_root_;
};

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char byte : digest) hex += std::string{kDigits[byte >> 4], kDigits[byte & 0xF]};
  return hex;
}

// The release check (the host's own code) on `folder`, with the settings the
// test keys give.
Finished check_release_folder(const ReleaseInputs& inputs, const fs::path& folder, const std::string& location,
                              const fs::path& program) {
  return run_program("", DUVOVU_RELEASE_CHECK,
                     {"release", folder.string(), "--location", location, "--public-key",
                      (inputs.keys / "minisign.pub").string(), "--publisher-organization", kOrganization,
                      "--publisher-common-name", kCommonName, "--trust-anchors", (inputs.keys / "codesign.pem").string(),
                      "--version", "0.3.0", "--program", program.string()});
}

// The release suite's one release, made by the script's default path (it
// builds its own release check), as 0.3.0 from this tree.
struct MadeRelease {
  const ReleaseInputs& inputs = ReleaseInputs::shared();
  const ReleaseHost& host = ReleaseHost::shared();
  fs::path output = host.www / "release";
  std::string location = host.origin + "/release/";
  std::string name = "Duvovu_0.3.0_x64-setup.exe";
  fs::path program = fs::path(DUVOVU_RELEASE_TEST_BUILD) / "windows/bin/corvanta-duvovu.exe";
  Finished made;

  static const MadeRelease& shared() {
    static MadeRelease release;
    return release;
  }

 private:
  MadeRelease() {
    // The folder as published before: an older release's manifest.
    fs::create_directories(output);
    std::ofstream(output / "latest.json") << Json{{"version", kVersion}, {"url", location + "old.exe"},
                                                  {"signature", "c2ln"}}.dump();
    made = run_script("release", inputs.arguments(location, output, DUVOVU_RELEASE_TEST_BUILD, ""));
  }
};

TEST(Release, TheHostsUpdateCheckInstallsWhatTheReleaseWrote) {
  const auto& release = MadeRelease::shared();
  ASSERT_EQ(release.made.status, 0) << release.made.errors;
  const auto& output = release.output;
  const auto& name = release.name;

  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(output)) files.insert(entry.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{name, name + ".minisig", "latest.json", "release-policy.json", "winget"}));
  const Json manifest = Json::parse(read_text(output / "latest.json"));
  EXPECT_EQ(manifest["version"], "0.3.0");
  EXPECT_EQ(manifest["platforms"]["windows-x86_64"]["url"], release.location + name);
  const Json policy = Json::parse(read_text(output / "release-policy.json"));
  EXPECT_EQ(policy["files"][0]["sha512"].get<std::string>().size(), 88u);

  ReleaseInstall install(release.inputs, release.location, policy);
  EXPECT_EQ(install.check(), kInstalling);
  EXPECT_EQ(install.agent_saw(), (std::vector<std::string>{"releasePolicy", "stop"}));
  EXPECT_EQ(install.restarts, 1);
  EXPECT_EQ(install.started_name, name);
  const auto setup = read_text(output / name);
  EXPECT_TRUE(install.started == std::vector<std::uint8_t>(setup.begin(), setup.end()))
      << "the check started other bytes than the published setup program";
}

// The copy that setup updated says the release's version, and its update
// check then finds nothing to install: the release installs once.
TEST(Release, TheUpdatedHostIsNotOfferedTheReleaseAgain) {
  const auto& release = MadeRelease::shared();
  ASSERT_EQ(release.made.status, 0) << release.made.errors;
  for (const auto& program : {release.program, release.output / release.name}) {
    auto version = product_version(read_bytes(program), program.filename().string());
    ASSERT_TRUE(version) << version.error();
    EXPECT_EQ(*version, "0.3.0") << program;
  }

  const Json policy = Json::parse(read_text(release.output / "release-policy.json"));
  ReleaseInstall updated(release.inputs, release.location, policy);
  updated.context.installed_version = *product_version(read_bytes(release.program), "corvanta-duvovu.exe");
  EXPECT_EQ(updated.check(), "You're using the latest version.");
  EXPECT_EQ(updated.agent_saw(), (std::vector<std::string>{"releasePolicy"}));
  EXPECT_EQ(updated.restarts, 0);
  EXPECT_TRUE(updated.started.empty());
}

// The package manager's manifest, against the schema's required fields (no
// registry here carries the schema itself) and what this release must say.
TEST(Release, PackageManagerManifestDescribesTheSetupProgram) {
  const auto& release = MadeRelease::shared();
  ASSERT_EQ(release.made.status, 0) << release.made.errors;
  const auto folder = release.output / "winget" / "0.3.0";
  const std::string id = "Quenrich.CorvantaDuvovu";
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.insert(entry.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{id + ".yaml", id + ".installer.yaml", id + ".locale.en-US.yaml"}));
  auto manifest = read_package_manifest(folder);
  ASSERT_TRUE(manifest) << manifest.error();

  const std::regex identifier(R"([^.\s\\/:*?"<>|\x01-\x1f]{1,32}(\.[^.\s\\/:*?"<>|\x01-\x1f]{1,32}){1,7})");
  const std::regex package_version(R"([^\\/:*?"<>|\x01-\x1f]{1,128})");
  const std::regex text_3_to_256(R"([\s\S]{3,256})");
  const std::regex text_2_to_256(R"([\s\S]{2,256})");
  struct Field {
    std::map<std::string, std::string>* file;
    const char* key;
    std::variant<std::string, std::regex> wanted;
  };
  auto& v = manifest->version;
  auto& i = manifest->installer;
  auto& l = manifest->locale;
  const Field fields[] = {
      {&v, "PackageIdentifier", identifier},
      {&v, "PackageVersion", std::string("0.3.0")},
      {&v, "DefaultLocale", std::string("en-US")},
      {&v, "ManifestType", std::string("version")},
      {&v, "ManifestVersion", std::string("1.28.0")},
      {&i, "PackageIdentifier", id},
      {&i, "PackageVersion", package_version},
      {&i, "InstallerType", std::string("nullsoft")},
      {&i, "Scope", std::string("user")},
      {&i, "InstallerSwitches.Silent", std::string("/S")},
      {&i, "InstallerSwitches.SilentWithProgress", std::string("/S")},
      {&i, "ProductCode", std::string("com.quenrich.corvanta.bridge")},
      {&i, "Architecture", std::string("x64")},
      {&i, "InstallerUrl", release.location + release.name},
      {&i, "InstallerSha256", sha256_hex(read_text(release.output / release.name))},
      {&i, "ManifestType", std::string("installer")},
      {&i, "ManifestVersion", std::string("1.28.0")},
      {&l, "PackageIdentifier", id},
      {&l, "PackageVersion", std::string("0.3.0")},
      {&l, "PackageLocale", std::string("en-US")},
      {&l, "Publisher", std::string("Quenrich")},
      {&l, "PackageName", std::string("Corvanta Duvovu")},
      {&l, "License", text_3_to_256},
      {&l, "ShortDescription", text_3_to_256},
      {&l, "Publisher", text_2_to_256},
      {&l, "ManifestType", std::string("defaultLocale")},
      {&l, "ManifestVersion", std::string("1.28.0")},
  };
  for (const auto& field : fields) {
    const auto found = field.file->find(field.key);
    ASSERT_NE(found, field.file->end()) << field.key << " is missing";
    if (const auto* text = std::get_if<std::string>(&field.wanted)) EXPECT_EQ(found->second, *text) << field.key;
    else EXPECT_TRUE(std::regex_match(found->second, std::get<std::regex>(field.wanted))) << field.key << ": " << found->second;
  }
}

// What the release check refuses in a folder otherwise as the release wrote it.
TEST(Release, CheckRefusesProgramsAndManifestsThatDisagree) {
  const auto& release = MadeRelease::shared();
  ASSERT_EQ(release.made.status, 0) << release.made.errors;
  ASSERT_EQ(check_release_folder(release.inputs, release.output, release.location, release.program).status, 0);

  const std::string installer_manifest = "winget/0.3.0/Quenrich.CorvantaDuvovu.installer.yaml";
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path& folder)> change;  // returns the host program to check
    std::string says;
  } cases[] = {
      {"host_program_of_another_version",
       [&](const fs::path&) { return fs::path(DUVOVU_RELEASE_TEST_BUILD) / "windows/deps/node/bridge-node.exe"; },
       "but latest.json offers 0.3.0"},
      {"manifest_digest_of_another_file",
       [&](const fs::path& folder) {
         const auto file = folder / installer_manifest;
         const auto text = read_text(file);
         const auto at = text.find("InstallerSha256: ") + 17;
         std::ofstream(file, std::ios::binary) << replaced(text, text.substr(at, 4), "0000");
         return release.program;
       },
       "the package manifest's InstallerSha256 is not the setup program's"},
      {"manifest_address_elsewhere",
       [&](const fs::path& folder) {
         const auto file = folder / installer_manifest;
         const auto text = replaced(read_text(file), "/release/", "/elsewhere/");
         std::ofstream(file, std::ios::binary) << text;
         return release.program;
       },
       "the package manifest's InstallerUrl is"},
      {"no_manifest",
       [&](const fs::path& folder) {
         fs::remove_all(folder / "winget");
         return release.program;
       },
       "the package manifest:"},
  };
  for (const auto& c : cases) {
    const auto folder = fresh_directory("release-tampered");
    fs::copy(release.output, folder, fs::copy_options::recursive);
    const auto program = c.change(folder);
    auto checked = check_release_folder(release.inputs, folder, release.location, program);
    EXPECT_EQ(checked.status, 1) << c.name;
    EXPECT_NE(checked.errors.find(c.says), std::string::npos) << c.name << ": " << checked.errors;
    fs::remove_all(folder);
  }
}

// The published-release check: the setup program scripts/release made and
// signed, rebuilt from a copy of the sources at another, longer path, in
// another build folder, with one job instead of as many as the machine has,
// another time zone and umask, at another time: the same bytes once the
// signature is removed. And a rebuild with another setting is told apart,
// with where it differs.
TEST(Release, ARebuildElsewhereIsIdenticalToThePublishedSetupProgram) {
  const auto& release = MadeRelease::shared();
  ASSERT_EQ(release.made.status, 0) << release.made.errors;
  const auto& inputs = release.inputs;
  const auto published = release.output / release.name;
  // The release took its time from the tree's commit; the copy is no checkout.
  auto time = run_program("", "git", {"-C", DUVOVU_SOURCE_DIR, "log", "-1", "--format=%ct"});
  ASSERT_EQ(time.status, 0) << time.errors;
  const std::string epoch = "SOURCE_DATE_EPOCH=" + time.output.substr(0, time.output.find('\n'));

  // The tree's files as they are (local changes included), kept between runs
  // so that a later run rebuilds only what changed.
  const auto copy = fs::path(DUVOVU_RELEASE_TEST_BUILD) / "elsewhere/with/a/longer/path/to/another/copy";
  fs::create_directories(copy);
  const std::string copy_command = "git -C " + quoted(DUVOVU_SOURCE_DIR) + " ls-files -z | (cd " +
                                   quoted(DUVOVU_SOURCE_DIR) + " && tar --null -T - -cf -) | tar -xf - -C " +
                                   quoted(copy.string());
  ASSERT_EQ(std::system(copy_command.c_str()), 0) << "cannot copy the sources";

  const auto reproduce = [&](const std::string& at_location) {
    return run_program("umask 027; " + epoch + " CMAKE_BUILD_PARALLEL_LEVEL=1 TZ=Asia/Kathmandu",
                       fs::path(DUVOVU_SOURCE_DIR) / "scripts/release-reproduce",
                       {published.string(), "--source", copy.string(), "--sidecar", inputs.sidecar.string(),
                        "--public-key", (inputs.keys / "minisign.pub").string(), "--location", at_location,
                        "--build-dir", (copy / "build-reproduce").string(),
                        "--deps", (fs::path(DUVOVU_RELEASE_TEST_BUILD) / "windows/deps").string()});
  };
  auto same = reproduce(release.location);
  EXPECT_EQ(same.status, 0) << same.errors;
  EXPECT_EQ(same.output, "identical\n");

  auto other = reproduce("https://elsewhere.example.test/duvovu/");
  EXPECT_EQ(other.status, 1) << other.errors;
  EXPECT_NE(other.output.find("different: the first difference is at offset "), std::string::npos) << other.output;
  EXPECT_NE(other.output.find("the setup program's archive"), std::string::npos) << other.output;
}

// What the check refuses before it builds anything.
TEST(Release, TheReproduceCheckRefusesWhatItCannotCompare) {
  const auto& inputs = ReleaseInputs::shared();
  const auto work = fresh_directory("release-reproduce-refused");
  const auto unsigned_setup = work / "Duvovu_0.3.0_x64-setup.exe";
  std::ofstream(unsigned_setup) << "MZ not signed";
  const std::vector<std::string> common = {"--sidecar", inputs.sidecar.string(), "--public-key",
                                           (inputs.keys / "minisign.pub").string(), "--location",
                                           "https://updates.example.test/duvovu/", "--build-dir",
                                           (work / "build").string()};
  struct Case {
    std::vector<std::string> arguments;
    std::string says;
  };
  const Case cases[] = {
      {{unsigned_setup.string(), "--commit", "HEAD"}, "carries no Authenticode signature that can be removed"},
      {{unsigned_setup.string()}, "no source: --commit <commit> or --source <folder>"},
      {{(work / "absent.exe").string(), "--commit", "HEAD"}, "absent.exe is missing"},
  };
  for (const auto& row : cases) {
    auto arguments = row.arguments;
    arguments.insert(arguments.end(), common.begin(), common.end());
    auto finished = run_script("release-reproduce", arguments);
    EXPECT_EQ(finished.status, 2) << row.says;
    EXPECT_NE(finished.errors.find(row.says), std::string::npos) << finished.errors;
    EXPECT_FALSE(fs::exists(work / "build" / "windows")) << row.says << ": the build started";
  }
  fs::remove_all(work);
}

}  // namespace
}  // namespace duvovu::testing
