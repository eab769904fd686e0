// scripts/release end to end. A release made with throw-away keys
// (scripts/release-dev-keys) is published as it is on the update suite's
// local HTTPS release host, and the host's own update check, with the
// settings those keys give, offers, downloads, verifies and starts that very
// setup program. Linux cannot run a Windows setup program, so the check's
// installer start is a stand-in that keeps the bytes it was handed. And the
// inputs the script must refuse, before it builds or writes anything.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "core/app_version.hpp"
#include "core/base64.hpp"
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

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Finished {
  int status = -1;
  std::string errors;
};

// Runs a script of the tree with `arguments`, the minisign password in its
// environment and no terminal.
Finished run_script(const std::string& script, const std::vector<std::string>& arguments,
                    const std::string& password = kPassword) {
  const auto errors = fresh_directory("release-errors") / "stderr";
  std::string command = "DUVOVU_MINISIGN_PASSWORD=" + quoted(password) + " " +
                        quoted(std::string(DUVOVU_SOURCE_DIR) + "/scripts/" + script);
  for (const auto& argument : arguments) command += " " + quoted(argument);
  command += " </dev/null >/dev/null 2>" + quoted(errors.string());
  const int status = std::system(command.c_str());
  Finished finished{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(errors)};
  fs::remove_all(errors.parent_path());
  return finished;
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

  std::vector<std::string> arguments(const std::string& location, const fs::path& output,
                                     const fs::path& build) const {
    return {"--location",        location,
            "--sidecar",         sidecar.string(),
            "--certificate",     (keys / "codesign.pem").string(),
            "--certificate-key", (keys / "codesign.key").string(),
            "--minisign-key",    (keys / "minisign.key").string(),
            "--trust-anchors",   (keys / "codesign.pem").string(),
            "--check-tool",      DUVOVU_RELEASE_CHECK,
            "--output",          output.string(),
            "--build-dir",       build.string(),
            "--version",         "0.3.0"};
  }

 private:
  ReleaseInputs() {
    auto made = run_script("release-dev-keys", {keys.string(), kOrganization, kCommonName});
    if (made.status != 0) throw std::runtime_error("release-dev-keys failed: " + made.errors);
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
     [](auto a, auto& inputs) {
       auto sidecar = fresh_directory("release-sidecar");
       fs::copy(inputs.sidecar, sidecar);
       fs::create_directories(sidecar / "lib");
       fs::copy_file(DUVOVU_SOURCE_DIR "/devagent/lib/service.cjs", sidecar / "lib/service.cjs");
       return with(a, "--sidecar", sidecar.string());
     },
     "holds the development agent's lib/service.cjs"},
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
       std::ofstream(copy) << Json{{"version", "0.10.0"},
                                   {"platforms", {{"windows-x86_64", {{"url", "https://127.0.0.1/updates/old.exe"},
                                                                      {"signature", "c2ln"}}}}}}
                                  .dump();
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
};

class ReleaseRefusal : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(ReleaseRefusal, StopsBeforeBuildingOrWriting) {
  const auto& row = GetParam();
  const auto& inputs = ReleaseInputs::shared();
  const auto work = fresh_directory("release-refused");
  const auto output = work / "out", build = work / "build";
  std::string published_manifest;
  if (!row.published.empty()) {
    fs::create_directories(output);
    published_manifest = Json{{"version", row.published},
                              {"platforms", {{"windows-x86_64", {{"url", "https://127.0.0.1/updates/old.exe"},
                                                                 {"signature", "c2ln"}}}}}}
                             .dump();
    std::ofstream(output / "latest.json") << published_manifest;
  }

  auto finished = run_script("release", row.change(inputs.arguments("https://127.0.0.1/updates/", output, build), inputs),
                             row.password);

  EXPECT_NE(finished.status, 0);
  EXPECT_NE(finished.errors.find(row.says), std::string::npos) << finished.errors;
  EXPECT_FALSE(fs::exists(build / "windows")) << "the Windows build started";
  if (row.published.empty()) {
    EXPECT_FALSE(fs::exists(output));
  } else {
    EXPECT_EQ(read_text(output / "latest.json"), published_manifest);
    EXPECT_EQ(std::distance(fs::directory_iterator(output), fs::directory_iterator()), 1);
  }
  fs::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(Table, ReleaseRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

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
    context.start_installer = [this](std::span<const std::uint8_t> bytes, std::string_view name,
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
  UpdateContext context;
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

TEST(Release, TheHostsUpdateCheckInstallsWhatTheReleaseWrote) {
  const auto& inputs = ReleaseInputs::shared();
  const auto& release = ReleaseHost::shared();
  const auto output = release.www / "release";
  const std::string location = release.origin + "/release/";
  // The folder as published before: an older release's manifest.
  fs::create_directories(output);
  std::ofstream(output / "latest.json") << Json{{"version", kVersion}, {"url", location + "old.exe"},
                                                {"signature", "c2ln"}}.dump();

  auto made = run_script("release", inputs.arguments(location, output, DUVOVU_RELEASE_TEST_BUILD));
  ASSERT_EQ(made.status, 0) << made.errors;

  const std::string name = "Duvovu_0.3.0_x64-setup.exe";
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(output)) files.insert(entry.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{name, name + ".minisig", "latest.json", "release-policy.json"}));
  const Json manifest = Json::parse(read_text(output / "latest.json"));
  EXPECT_EQ(manifest["version"], "0.3.0");
  EXPECT_EQ(manifest["platforms"]["windows-x86_64"]["url"], location + name);
  const Json policy = Json::parse(read_text(output / "release-policy.json"));
  EXPECT_EQ(policy["files"][0]["sha512"].get<std::string>().size(), 88u);

  ReleaseInstall install(inputs, location, policy);
  EXPECT_EQ(install.check(), kInstalling);
  EXPECT_EQ(install.agent_saw(), (std::vector<std::string>{"releasePolicy", "stop"}));
  EXPECT_EQ(install.restarts, 1);
  EXPECT_EQ(install.started_name, name);
  const auto setup = read_text(output / name);
  EXPECT_TRUE(install.started == std::vector<std::uint8_t>(setup.begin(), setup.end()))
      << "the check started other bytes than the published setup program";
}

}  // namespace
}  // namespace duvovu::testing
