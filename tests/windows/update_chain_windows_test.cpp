// The update chain end to end on Windows, under Wine: the update suite's
// release host (its Node server runs on the Linux side, started by
// update-chain-test.sh) reached over HTTPS through Schannel, the release
// signature and SHA-512 checked, the publisher checked by our tool
// (WinVerifyTrust) on installers signed by osslsigncode, "stop" asked of the
// scripted agent behind the real agent pipe, the stand-in setup program
// started from its private copy, and the restart. The fixtures' root is trusted
// in the prefix's machine root store for the table, and TLS trusts that store
// as the product does; each request's proxy comes from the prefix's Internet
// Settings, as the product reads them.
//
// What Wine does not show: Schannel's own check of the server's certificate.
// When libcurl leaves it to Schannel (the system store, the product's way),
// Wine's Schannel accepts any certificate, even a self-signed one for another
// name; Windows checks the chain and the name. One row hands libcurl the root
// as a CA file instead, so that libcurl checks the chain itself.
//
// Setup replacing files that a running browser relay holds open is the setup
// program's own test (installer-test.sh), on the real setup program.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "core/path_text.hpp"
#include "internet_settings.hpp"
#include "trusted_root.hpp"
#include "update/transfer/https_fetch.hpp"
#include "update_session.hpp"
#include "windows_test_support.hpp"

namespace duvovu::testing {
namespace {

const std::vector<std::string> kPolicyOnly{"releasePolicy"};
const std::vector<std::string> kStopped{"releasePolicy", "stop"};
const std::vector<std::string> kResumed{"releasePolicy", "stop", "resume"};

// The stand-in setup program (setup_standin.cpp), signed by the trusted publisher.
const std::string kSetupProgram = "setup-program.exe";

struct ChainRow {
  const char* name;
  void (*change)(Scenario&);
  std::string message;
  std::vector<std::string> agent_saw;
  int setup_status = 0;  // what the stand-in setup program ends with
  // TLS trusts the fixtures' root as a CA file handed to libcurl, instead of
  // the prefix's root store as the product does.
  bool ca_file = false;
};

const ChainRow kRows[] = {
    {"installs", [](Scenario&) {}, kInstalling, kStopped},
    // libcurl's Schannel check against a CA file matches DNS names only, never
    // an IP address: this row addresses the host by name.
    {"installs_with_the_root_handed_to_libcurl",
     [](Scenario& s) {
       s.origin = "https://localhost:" + s.release.port;
       s.settings.location = s.location();
       s.use_installer(s.installer);
     },
     kInstalling, kStopped, 0, true},
    // "release.test" resolves only through the tunnelling proxy (see WindowsUpdateProxy below).
    {"through_the_proxy_in_internet_settings",
     [](Scenario& s) { s.behind_proxy({.proxy = s.release.proxy.substr(7)}); }, kInstalling, kStopped},
    {"proxy_refuses_the_tunnel",
     [](Scenario& s) { s.behind_proxy({.proxy = s.release.refusing_proxy.substr(7)}); },
     unavailable("Cannot verify update metadata"), kPolicyOnly},
    {"installer_signed_by_another_subject", [](Scenario& s) { s.use_installer("impostor.exe"); },
     unavailable("The Windows installer publisher could not be verified"), kPolicyOnly},
    {"agent_refuses_stop", [](Scenario& s) { s.stop_error = "A folder scan is running"; },
     unavailable("A folder scan is running"), kStopped},
    {"setup_ends_with_an_error", [](Scenario&) {}, unavailable("Installation failed. Duvovu has resumed sharing."),
     kResumed, 2},
};

class WindowsUpdateChain : public ::testing::TestWithParam<ChainRow> {
 protected:
  static void SetUpTestSuite() { root_.emplace(ReleaseHost::shared().text("root.pem")); }
  static void TearDownTestSuite() { root_.reset(); }
  static inline std::optional<TrustedRoot> root_;
};

TEST_P(WindowsUpdateChain, LeavesItsMessage) {
  const auto& row = GetParam();
  ASSERT_TRUE(root_->trusted());
  Scenario scenario(row.name);
  scenario.runs_as.clear();  // the checked installer itself runs
  scenario.use_installer(kSetupProgram);
  row.change(scenario);
  const auto proxy = scenario.system_proxy.value_or(SystemProxySettings{});
  InternetSettings internet(proxy.proxy.empty() ? kDirect : kDirect | kManualProxy, proxy.proxy, proxy.bypass, "");
  CheckSession session(scenario);
  session.context.proxy_route = system_proxy_route;
  if (!row.ca_file) session.context.ca_bundle.clear();
  const auto temp = session.context.temp_root;
  if (row.setup_status != 0) std::ofstream(temp / "setup-exit-status") << row.setup_status;

  session.check();
  EXPECT_EQ(session.message(), row.message);
  EXPECT_EQ(session.agent_saw(), row.agent_saw);
  const bool installed = row.message == kInstalling;
  EXPECT_EQ(session.restarts, installed ? 1 : 0);
  EXPECT_EQ(session.flag_set(), installed);  // stays set until the process ends
  if (!installed && row.setup_status == 0) {
    // Installer copies never outlive a check that starts nothing.
    EXPECT_TRUE(session.temp_root_empty());
    return;
  }
  // Setup ran, silently, from its private copy of exactly the checked bytes,
  // and was waited for: the copy's folder is gone.
  EXPECT_EQ(session.installed(), scenario.release.bytes(kSetupProgram));
  std::ifstream in(temp / "setup-record.json", std::ios::binary);
  ASSERT_TRUE(in) << "the setup program did not run";
  const auto record = Json::parse(in);
  EXPECT_EQ(record["arguments"], Json::array({"/S"}));
  const auto program = path_from_utf8(record["program"].get<std::string>());
  EXPECT_EQ(program.filename(), "installer.exe");
  EXPECT_EQ(program.parent_path().parent_path(), temp);
  EXPECT_FALSE(std::filesystem::exists(program.parent_path()));
}

INSTANTIATE_TEST_SUITE_P(Table, WindowsUpdateChain, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The proxy rows publish under "release.test", a name only the tunnelling
// proxy knows: asked directly, nothing answers, so what they fetched came
// through the proxy the prefix's Internet Settings name.
TEST(WindowsUpdateProxy, TheReleaseNameResolvesOnlyThroughTheProxy) {
  const auto& release = ReleaseHost::shared();
  std::filesystem::create_directories(release.www / "resolution");
  std::ofstream(release.www / "resolution" / "latest.json") << "{}";
  FetchRequest request;
  request.url = "https://release.test:" + release.port + "/resolution/latest.json";
  request.accept = "application/json";
  request.max_bytes = 1024;
  request.ca_bundle = release.dir / "root.pem";
  request.proxy_route = [](const std::string&, std::chrono::milliseconds) {
    return ProxyRoute{ProxyRoute::Kind::direct, {}};
  };
  EXPECT_FALSE(fetch(request));
  InternetSettings internet(kDirect | kManualProxy, release.proxy.substr(7), "", "");
  request.proxy_route = system_proxy_route;
  const auto through = fetch(request);
  ASSERT_TRUE(through) << through.error();
  EXPECT_EQ(std::string(through->begin(), through->end()), "{}");
}

}  // namespace
}  // namespace duvovu::testing
