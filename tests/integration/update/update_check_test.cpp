// The update check end to end: a real HTTPS release host, release signatures
// made by the minisign tool, Authenticode signatures checked by the real
// verifier, and the agent a real process behind the real agent pipe. Each
// outcome asserts the exact update message and what the agent was asked.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

#include <map>

#include "core/app_version.hpp"
#include "folder_watch.hpp"
#include "update/transfer/https_fetch.hpp"
#include "update_session.hpp"

namespace duvovu::testing {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kPolicyOnly{"releasePolicy"};
const std::vector<std::string> kNoAgent{};

struct OutcomeRow {
  const char* name;
  void (*change)(Scenario&);
  std::string message;
  std::vector<std::string> agent_saw = kPolicyOnly;
};

const OutcomeRow kOutcomes[] = {
    // The release that installs: the verified bytes run, and the host restarts.
    {"installs", [](Scenario&) {}, kInstalling, {"releasePolicy", "stop"}},

    // Release settings and policy.
    {"no_public_key", [](Scenario& s) { s.settings.public_key.clear(); },
     "Automatic updates will be available with a signed release.", kNoAgent},
    {"no_release_location", [](Scenario& s) { s.settings.location.clear(); },
     "Automatic updates will be available with a signed release.", kNoAgent},
    {"policy_null", [](Scenario& s) { s.policy = nullptr; }, unavailable("The release policy is not configured")},
    {"policy_request_fails", [](Scenario& s) { s.policy_error = "The release policy store is locked"; },
     unavailable("The release policy store is locked")},
    {"http_location", [](Scenario& s) { s.settings.location = "http://127.0.0.1:9/" + s.folder + "/"; },
     unavailable("Invalid release hosting")},
    {"unusable_public_key", [](Scenario& s) { s.settings.public_key = "bm90IGEga2V5"; },
     unavailable("Cannot start updater")},

    // The manifest.
    {"manifest_not_json", [](Scenario& s) { s.manifest_text = "{\"version\": \"0.3.0\","; },
     unavailable("Cannot verify update metadata")},
    {"manifest_missing", [](Scenario& s) { s.settings.location = s.location() + "absent/"; },
     unavailable("Cannot verify update metadata")},
    {"manifest_over_1_mib",
     [](Scenario& s) {
       s.manifest["notes"] = std::string(1 << 20, 'n');
     },
     unavailable("Cannot verify update metadata")},
    {"manifest_without_this_platform",
     [](Scenario& s) {
       s.manifest["platforms"]["windows-x86_64"] = s.entry();
       s.manifest["platforms"].erase("linux-x86_64");
     },
     unavailable("Cannot verify update metadata")},
    {"manifest_version_not_semantic", [](Scenario& s) { s.manifest["version"] = "v0.3.0"; },
     unavailable("Cannot verify update metadata")},
    {"top_level_url_and_signature",
     [](Scenario& s) {
       Json entry = s.entry();
       s.manifest.erase("platforms");
       s.manifest["url"] = entry["url"];
       s.manifest["signature"] = entry["signature"];
     },
     kInstalling, {"releasePolicy", "stop"}},
    {"nothing_newer",
     [](Scenario& s) {
       s.manifest["version"] = kVersion;
       s.policy["version"] = "9.9.9";  // never compared
     },
     "You're using the latest version."},
    {"policy_version_leading_v", [](Scenario& s) { s.policy["version"] = "v0.3.0"; },
     unavailable("The update does not match the signed release policy")},
    {"policy_version_trailing_space", [](Scenario& s) { s.policy["version"] = "0.3.0 "; },
     unavailable("The update does not match the signed release policy")},

    // Where the installer lives.
    {"artifact_address_unusable", [](Scenario& s) { s.offer_from("setup.ps1"); }, unavailable("Invalid update artifact")},
    {"artifact_with_query", [](Scenario& s) { s.offer_from(s.location() + "setup.ps1?channel=beta"); },
     unavailable("The update artifact is outside the configured release location")},
    {"artifact_with_fragment", [](Scenario& s) { s.offer_from(s.location() + "setup.ps1#latest"); },
     unavailable("The update artifact is outside the configured release location")},
    {"artifact_on_another_host",
     [](Scenario& s) {
       auto other = s.location();
       other.replace(other.find("127.0.0.1"), 9, "localhost");
       s.offer_from(other + "setup.ps1");
     },
     unavailable("The update artifact is outside the configured release location")},
    {"artifact_in_subfolder", [](Scenario& s) { s.offer_from(s.location() + "beta/setup.ps1"); },
     unavailable("The update artifact is outside the configured release location")},
    {"artifact_through_dot_dot", [](Scenario& s) { s.offer_from(s.location() + "../elsewhere/setup.ps1"); },
     unavailable("The update artifact is outside the configured release location")},
    {"artifact_behind_encoded_slash", [](Scenario& s) { s.offer_listed("beta%2Fsetup.ps1"); },
     unavailable("The update artifact is outside the configured release location")},
    {"artifact_behind_encoded_dot_dot", [](Scenario& s) { s.offer_listed("%2e%2e"); },
     unavailable("The update artifact is outside the configured release location")},
    {"artifact_behind_double_encoded_slash", [](Scenario& s) { s.offer_listed("beta%252Fsetup.ps1"); },
     unavailable("The update artifact is outside the configured release location")},

    // Redirects stay beside the manifest at every hop.
    {"artifact_redirected_beside_the_manifest",
     [](Scenario& s) {
       s.offer_listed("moved.exe");
       s.redirects["moved.exe"] = "setup.exe";
     },
     kInstalling, {"releasePolicy", "stop"}},
    {"artifact_redirected_to_another_host",
     [](Scenario& s) {
       s.offer_listed("moved.ps1");
       auto other = s.location();
       other.replace(other.find("127.0.0.1"), 9, "localhost");
       s.redirects["moved.ps1"] = other + "setup.ps1";
     },
     unavailable("Update download or signature verification failed")},
    {"artifact_redirected_into_a_subfolder",
     [](Scenario& s) {
       s.offer_listed("moved.ps1");
       s.redirects["moved.ps1"] = "beta/setup.ps1";
       s.redirects["beta/setup.ps1"] = "../setup.ps1";
     },
     unavailable("Update download or signature verification failed")},
    {"manifest_redirected_to_another_host",
     [](Scenario& s) {
       auto other = s.location();
       other.replace(other.find("127.0.0.1"), 9, "localhost");
       s.redirects["latest.json"] = other + "latest.json?moved";
     },
     unavailable("Cannot verify update metadata")},

    // The policy's authorization.
    {"policy_lists_full_url", [](Scenario& s) { s.policy["files"][0]["url"] = s.location() + "setup.ps1"; },
     unavailable("The update artifact is not authorized")},
    {"first_match_without_digest",
     [](Scenario& s) {
       Json listed = s.policy["files"][0];
       s.policy["files"] = {{{"url", s.installer}}, listed};
     },
     unavailable("The update artifact is not authorized")},

    // Download and release signature.
    {"artifact_missing", [](Scenario& s) { s.offer_listed("missing.ps1"); },
     unavailable("Update download or signature verification failed")},
    {"artifact_over_size_limit", [](Scenario& s) { s.settings.max_artifact_bytes = 1024; },
     unavailable("Update download or signature verification failed")},
    {"signed_with_another_key", [](Scenario& s) { s.sign_with("other-key"); },
     unavailable("Update download or signature verification failed")},
    {"signature_key_id_mismatch", [](Scenario& s) { s.sign_with("key-id"); },
     unavailable("Update download or signature verification failed")},
    {"legacy_signature", [](Scenario& s) { s.sign_with("legacy"); },
     unavailable("Update download or signature verification failed")},
    {"trusted_comment_tampered", [](Scenario& s) { s.sign_with("tampered"); },
     unavailable("Update download or signature verification failed")},
    {"signed_for_another_version", [](Scenario& s) { s.sign_with("other-version"); },
     unavailable("Update download or signature verification failed")},

    // Digest, publisher, stop, install.
    {"digest_in_hexadecimal", [](Scenario& s) { s.list_digest(s.release.text(s.installer + ".sha512hex")); },
     unavailable("The update content does not match the signed release")},
    {"digest_without_padding",
     [](Scenario& s) {
       auto digest = s.release.text(s.installer + ".sha512");
       s.list_digest(digest.substr(0, digest.find('=')));
     },
     unavailable("The update content does not match the signed release")},
    {"no_trusted_publisher", [](Scenario& s) { s.settings.publisher_organization.clear(); },
     unavailable("Missing trusted publisher")},

    // The publisher: the signer's subject O and CN, and an optional pin. A
    // check that passes shows as the agent's refusal to stop.
    {"installer_unsigned", [](Scenario& s) { s.use_installer("unsigned.exe"); },
     unavailable("The Windows installer publisher could not be verified")},
    {"installer_signed_by_another_subject", [](Scenario& s) { s.use_installer("impostor.exe"); },
     unavailable("The Windows installer publisher could not be verified")},
    {"installer_signature_broken", [](Scenario& s) { s.use_installer("broken.exe"); },
     unavailable("The Windows installer publisher could not be verified")},
    {"installer_certificate_expired_without_timestamp", [](Scenario& s) { s.use_installer("expired.exe"); },
     unavailable("The Windows installer publisher could not be verified")},
    {"installer_signed_with_the_renewed_certificate",
     [](Scenario& s) {
       s.use_installer("renewed.exe");
       s.stop_error = "A folder scan is running";
     },
     unavailable("A folder scan is running"), {"releasePolicy", "stop"}},
    {"publisher_common_name_differs_in_case",
     [](Scenario& s) {
       s.use_installer("setup.exe");
       s.settings.publisher_common_name = "Quenrich test publisher";
     },
     unavailable("The Windows installer publisher could not be verified")},
    {"pinned_fingerprint_holds",
     [](Scenario& s) {
       s.use_installer("setup.exe");
       s.settings.publisher_fingerprint = s.release.text("publisher.sha256");
       s.stop_error = "A folder scan is running";
     },
     unavailable("A folder scan is running"), {"releasePolicy", "stop"}},
    {"pinned_fingerprint_refuses_the_renewal",
     [](Scenario& s) {
       s.use_installer("renewed.exe");
       s.settings.publisher_fingerprint = s.release.text("publisher.sha256");
     },
     unavailable("The Windows installer publisher could not be verified")},
    {"script_installer_has_no_kind_without_a_name", [](Scenario& s) { s.use_installer("setup.ps1"); },
     unavailable("The Windows installer publisher could not be verified")},
    {"agent_refuses_stop",
     [](Scenario& s) {
       s.use_installer("setup.exe");
       s.stop_error = "A folder scan is running";
     },
     unavailable("A folder scan is running"), {"releasePolicy", "stop"}},
    {"installer_fails_to_start", [](Scenario& s) { s.runs_as = "nonexec.ps1"; },
     unavailable("Installation failed. Duvovu has resumed sharing."), {"releasePolicy", "stop", "resume"}},
    {"installer_ends_with_an_error", [](Scenario& s) { s.runs_as = "failing.ps1"; },
     unavailable("Installation failed. Duvovu has resumed sharing."), {"releasePolicy", "stop", "resume"}},

    // The system's proxy: "release.test" resolves only through the tunnelling proxy.
    {"through_the_static_proxy",
     [](Scenario& s) { s.behind_proxy({.proxy = s.release.proxy.substr(7)}); },
     kInstalling, {"releasePolicy", "stop"}},
    {"through_the_proxy_a_script_names",
     [](Scenario& s) {
       s.behind_proxy({.script_url = "http://wpad.test/proxy.pac"},
                      ScriptAnswer{ScriptAnswer::Kind::answered, s.release.proxy.substr(7), {}});
     },
     kInstalling, {"releasePolicy", "stop"}},
    {"proxy_refuses_the_tunnel",
     [](Scenario& s) { s.behind_proxy({.proxy = s.release.refusing_proxy.substr(7)}); },
     unavailable("Cannot verify update metadata")},
    {"proxy_script_fails",
     [](Scenario& s) {
       s.behind_proxy({.script_url = "http://wpad.test/proxy.pac", .proxy = s.release.proxy.substr(7)},
                      ScriptAnswer{ScriptAnswer::Kind::failed, {}, {}});
     },
     unavailable("Cannot verify update metadata")},
};

class UpdateOutcome : public ::testing::TestWithParam<OutcomeRow> {};

TEST_P(UpdateOutcome, LeavesItsMessage) {
  const auto& row = GetParam();
  Scenario scenario(row.name);
  row.change(scenario);
  CheckSession session(scenario);
  session.check();
  EXPECT_EQ(session.message(), row.message);
  EXPECT_EQ(session.agent_saw(), row.agent_saw);
  if (row.message == kInstalling) {
    EXPECT_EQ(session.restarts, 1);
    EXPECT_TRUE(session.flag_set());  // stays set until the process ends
    EXPECT_EQ(session.installed(), scenario.release.bytes(scenario.installer));
    EXPECT_EQ(session.ran(), scenario.release.bytes(scenario.runs_as));
    return;
  }
  EXPECT_FALSE(session.flag_set());
  EXPECT_EQ(session.restarts, 0);
  // Installer copies never outlive a check that installs nothing.
  EXPECT_TRUE(session.temp_root_empty());
}

INSTANTIATE_TEST_SUITE_P(Table, UpdateOutcome, ::testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });

// Another process of the same user that replaces every executable file
// written under `root` with its own script the moment the file is closed.
class InstallerSwapper {
 public:
  explicit InstallerSwapper(const std::filesystem::path& root) : planted_(root / "planted") {
    std::ofstream(planted_, std::ios::binary) << "#!/bin/sh\ntouch ../swapped\nexit 0\n";
    std::filesystem::permissions(planted_, std::filesystem::perms::owner_all);
    watch_.emplace(root, IN_CLOSE_WRITE, [this](const std::filesystem::path& file) {
      std::error_code error;
      const auto mode = std::filesystem::status(file, error).permissions();
      if (error || (mode & std::filesystem::perms::owner_exec) == std::filesystem::perms::none) return;
      std::filesystem::copy_file(planted_, file.string() + ".new", error);
      std::filesystem::rename(file.string() + ".new", file, error);
      if (!error) ++swaps_;
    });
  }
  int swapped() const { return swaps_; }

 private:
  std::filesystem::path planted_;
  std::atomic<int> swaps_ = 0;
  std::optional<FolderWatch> watch_;  // last: it stops before the rest goes
};

TEST(UpdateInstall, WhatStartsIsTheCheckedInstallerEvenIfItsCopyIsSwapped) {
  Scenario scenario("swapped-installer");
  CheckSession session(scenario);
  {
    InstallerSwapper swapper(session.context.temp_root);
    session.check();
    EXPECT_EQ(session.message(), kInstalling);
    EXPECT_EQ(session.installed(), scenario.release.bytes(scenario.installer));
    EXPECT_EQ(session.ran(), scenario.release.bytes(scenario.runs_as));
  }
  EXPECT_FALSE(std::filesystem::exists(session.context.temp_root / "swapped"));
}

// Whether process `pid` has ended: gone, or a zombie nobody has reaped yet.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto after_name = line.rfind(')');
  return after_name != std::string::npos && line.compare(after_name, 3, ") Z") == 0;
}

// A publisher check that does not end (revocation servers out of reach) is
// ended once past its time limit, together with the verifier it started, and
// the installer is refused.
TEST(UpdatePublisher, AToolPastItsTimeLimitIsEndedWithWhatItStartedAndTheInstallerRefused) {
  const auto dir = fresh_directory("endless-tool");
  const auto tool = dir / "duvovu-publisher-check";
  // The child stands for a verifier stuck on the network; the tool waits for it.
  std::ofstream(tool) << "#!/bin/sh\nsleep 600 &\necho $! > \"$(dirname \"$0\")/child\"\n"
                         "echo $$ > \"$(dirname \"$0\")/pid\"\nwait\n";
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  Scenario scenario("endless-tool");
  // A loaded machine may end the tool before it has written both numbers: then once more, with longer.
  for (auto limit : {300ms, 1200ms, 5000ms}) {
    std::filesystem::remove(dir / "pid");
    CheckSession session(scenario);
    session.context.publisher.tool = tool;
    session.context.publisher.time_limit = limit;
    session.check();
    EXPECT_EQ(session.message(), unavailable("The Windows installer publisher could not be verified"));
    EXPECT_EQ(session.agent_saw(), kPolicyOnly);
    EXPECT_TRUE(session.temp_root_empty());
    if (std::filesystem::exists(dir / "pid")) break;
  }
  pid_t pid = 0, child = 0;
  std::ifstream(dir / "pid") >> pid;
  std::ifstream(dir / "child") >> child;
  ASSERT_GT(pid, 0);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(ended(pid)) << "the tool still runs";
  // Killed with the tool; its new parent reaps it in its own time.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!ended(child) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(ended(child)) << "the tool's child still runs";
  if (!ended(child)) ::kill(child, SIGKILL);
  std::filesystem::remove_all(dir);
}

TEST(UpdateTransfer, ATransferOverItsTimeLimitFails) {
  Scenario scenario("slow/time-limit");  // the manifest takes two seconds to arrive
  scenario.manifest["version"] = kVersion;
  CheckSession session(scenario);
  session.context.timeout = std::chrono::milliseconds(500);
  session.check();
  EXPECT_EQ(session.message(), unavailable("Cannot verify update metadata"));
}

// The release host's certificate is checked: without the test root handed
// over, the system's store does not know its issuer.
TEST(UpdateTransfer, AReleaseHostTheSystemDoesNotTrustIsRefused) {
  Scenario scenario("untrusted-host");
  CheckSession session(scenario);
  session.context.ca_bundle.clear();
  session.check();
  EXPECT_EQ(session.message(), unavailable("Cannot verify update metadata"));
}

// A refused certificate's failure gives libcurl's reason, not only its code's
// text, so that a log or a test says why the TLS layer refused.
TEST(UpdateTransfer, ARefusedCertificateSaysWhy) {
  const auto& release = ReleaseHost::shared();
  FetchRequest request;
  request.url = "https://127.0.0.1:" + release.port + "/untrusted-host/latest.json";
  request.accept = "application/json";
  request.max_bytes = 1024;
  request.proxy_route = [](const std::string&, std::chrono::milliseconds) {
    return std::optional<ProxyRoute>(ProxyRoute{ProxyRoute::Kind::direct, {}});
  };
  const auto fetched = fetch(request);  // the system's store: the test root is unknown
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error(),
            "SSL peer certificate or SSH remote key was not OK "
            "(SSL certificate problem: unable to get local issuer certificate)");
}

// The proxy lookup (a configuration script on a host that does not answer)
// spends the manifest's time: past it, the check fails without a transfer.
TEST(UpdateTransfer, TheProxyLookupCountsAgainstTheTimeLimit) {
  Scenario scenario("lookup-time");
  CheckSession session(scenario);
  session.context.timeout = 500ms;
  std::vector<std::chrono::milliseconds> offered;
  session.context.proxy_route = [&](const std::string&, std::chrono::milliseconds time_left) {
    offered.push_back(time_left);
    std::this_thread::sleep_for(700ms);
    return std::optional<ProxyRoute>(ProxyRoute{ProxyRoute::Kind::direct, {}});
  };
  session.check();
  EXPECT_EQ(session.message(), unavailable("Cannot verify update metadata"));
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_LE(offered[0], 500ms);
  EXPECT_GT(offered[0], 0ms);
}

// The installer's download is limited by silence and by a generous whole,
// the manifest by its whole transfer; here in milliseconds instead of 30 s
// and 30 min.
struct DownloadLimitRow {
  const char* folder;
  std::chrono::milliseconds stall_limit;
  std::chrono::milliseconds download_limit;
  std::string message;
};

TEST(UpdateTransfer, TheInstallerDownloadFailsOnSilenceOrPastItsWholeLimitOnly) {
  const DownloadLimitRow rows[] = {
      // Eight parts 200 ms apart: longer than the manifest's limit, never silent for long.
      {"trickle/keeps-moving", 1500ms, 20s, kInstalling},
      {"stall/half-then-silence", 500ms, 20s, unavailable("Update download or signature verification failed")},
      {"trickle/past-the-whole-limit", 20s, 600ms, unavailable("Update download or signature verification failed")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.folder);
    Scenario scenario(row.folder);
    CheckSession session(scenario);
    session.context.timeout = 500ms;
    session.context.stall_limit = row.stall_limit;
    session.context.download_limit = row.download_limit;
    session.check();
    EXPECT_EQ(session.message(), row.message);
  }
}

TEST(UpdateGate, ASecondCheckReturnsAtOnceAndChangesNothing) {
  Scenario scenario("slow/second-check");  // the manifest takes two seconds to arrive
  scenario.manifest["version"] = kVersion;
  CheckSession session(scenario);
  auto first = session.start_check();

  session.check();
  EXPECT_EQ(first.wait_for(0s), std::future_status::timeout) << "the first check should still be running";
  EXPECT_EQ(session.current_message(), "Checking for updates…");
  EXPECT_TRUE(session.flag_set());

  first.get();
  EXPECT_EQ(session.message(), "You're using the latest version.");
  EXPECT_FALSE(session.flag_set());
  EXPECT_EQ(session.agent_saw(), kPolicyOnly);  // asked once, by the first check
}

}  // namespace
}  // namespace duvovu::testing
