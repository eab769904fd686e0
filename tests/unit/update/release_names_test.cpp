// The manifest's shape, the addresses under the release location, and the
// names the updater gives what it reads and writes.
#include <gtest/gtest.h>

#include "core/base64.hpp"
#include "update/install/private_files.hpp"
#include "update/verify/manifest.hpp"
#include "update/verify/minisign.hpp"
#include "update/verify/release_location.hpp"

namespace duvovu {
namespace {

TEST(Manifest, ReadsThisPlatformsEntry) {
  auto offer = parse_manifest(R"({"version":"0.3.0","notes":"Faster scans","pub_date":"2026-12-01T09:00:00Z",
      "platforms":{"windows-x86_64":{"url":"https://r.example/w.msi","signature":"c2ln"},
                   "linux-x86_64":{"url":"https://r.example/l.bin","signature":"bGlu"}}})",
                              "windows-x86_64");
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_EQ(offer->version, "0.3.0");
  EXPECT_EQ(offer->notes, "Faster scans");
  EXPECT_EQ(offer->pub_date, "2026-12-01T09:00:00Z");
  EXPECT_EQ(offer->url, "https://r.example/w.msi");
  EXPECT_EQ(offer->signature, "c2ln");
}

TEST(Manifest, RefusesWhatItCannotRead) {
  const char* invalid[] = {
      R"([])",
      R"({"url":"https://r.example/a","signature":"c2ln"})",
      R"({"version":3,"url":"https://r.example/a","signature":"c2ln"})",
      R"({"version":"0.3.0","notes":7,"url":"https://r.example/a","signature":"c2ln"})",
      R"({"version":"0.3.0","pub_date":null,"url":"https://r.example/a","signature":"c2ln"})",
      R"({"version":"0.3.0","url":"https://r.example/a"})",
      R"({"version":"0.3.0","platforms":[],"url":"https://r.example/a","signature":"c2ln"})",
      R"({"version":"0.3.0","platforms":{"linux-x86_64":"https://r.example/a"}})",
      R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"https://r.example/a","signature":5}}})",
  };
  for (const char* manifest : invalid) EXPECT_FALSE(parse_manifest(manifest, "linux-x86_64")) << manifest;
}

TEST(Manifest, RefusesBytesTheJsonReaderWouldSkip) {
  const std::string valid = R"({"version":"0.3.0","url":"https://r.example/a","signature":"c2ln"})";
  ASSERT_TRUE(parse_manifest(valid, "linux-x86_64"));
  for (const std::string& manifest : {valid + std::string(1, '\0') + "{\"version\":\"9.9.9\"}",
                                      valid + std::string(1, '\0'), "\xEF\xBB\xBF" + valid})
    EXPECT_FALSE(parse_manifest(manifest, "linux-x86_64")) << manifest;
}

TEST(ReleaseLocation, ArtifactNameNeverLeavesTheFolder) {
  const std::string location = "https://r.example/duvovu/";
  struct Case {
    const char* name;
    const char* outcome;  // the file name, or the refusal
  } cases[] = {
      {"setup.exe", "setup.exe"},
      {"setup%2Eexe", "setup%2Eexe"},
      {"Duvovu%20Setup.exe", "Duvovu%20Setup.exe"},
      {"%2e%2e", "The update artifact is outside the configured release location"},
      {"%2E%2e", "The update artifact is outside the configured release location"},
      {".%2e", "The update artifact is outside the configured release location"},
      {"%2e.", "The update artifact is outside the configured release location"},
      {"%2e", "The update artifact is outside the configured release location"},
      {"%252e%252e", "The update artifact is outside the configured release location"},
      {"beta%2Fsetup.exe", "The update artifact is outside the configured release location"},
      {"beta%252Fsetup.exe", "The update artifact is outside the configured release location"},
      {"beta%25252fsetup.exe", "The update artifact is outside the configured release location"},
      {"beta%5csetup.exe", "The update artifact is outside the configured release location"},
      {"beta%255Csetup.exe", "The update artifact is outside the configured release location"},
  };
  for (const auto& c : cases) {
    auto name = artifact_file_name(location + c.name, location);
    EXPECT_EQ(name ? *name : name.error(), c.outcome) << c.name;
  }
}

TEST(ReleaseSignature, Base64WithBytesAboveAsciiIsRefused) {
  // The public key file of a real key pair, with one letter of its key line
  // swapped for a byte that libsodium would read as "/".
  const std::string key_line = "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3";
  const std::string file = "untrusted comment: minisign public key\n" + key_line + "\n";
  ASSERT_TRUE(MinisignPublicKey::from_setting(encode_base64({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()})));
  std::string altered = file;
  altered[altered.size() - 2] = '\xAF';
  EXPECT_FALSE(MinisignPublicKey::from_setting(
      encode_base64({reinterpret_cast<const std::uint8_t*>(altered.data()), altered.size()})));
  EXPECT_FALSE(decode_base64("c2lnZm9\xAF"));
  EXPECT_FALSE(decode_base64("\xC3\xA9Zm9v"));
  EXPECT_TRUE(decode_base64("c2lnZm9/"));
}

TEST(ReleaseLocation, ManifestAddressResolvesLatestJson) {
  struct Case {
    const char* location;
    const char* address;  // empty: refused
  } cases[] = {
      {"https://releases.example/duvovu/", "https://releases.example/duvovu/latest.json"},
      {"https://releases.example:8443/a/b/", "https://releases.example:8443/a/b/latest.json"},
      {"HTTPS://Releases.example/", "https://Releases.example/latest.json"},
      // Not a folder's address, or one with a query: the location's rule below.
      {"https://releases.example/duvovu", ""},
      {"https://releases.example:8443/a/b/?channel=beta", ""},
      {"http://releases.example/", ""},
      {"ftp://releases.example/", ""},
      {"releases.example/duvovu/", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto address = manifest_address(c.location);
    if (*c.address == '\0') {
      ASSERT_FALSE(address) << c.location;
      EXPECT_EQ(address.error(), "Invalid release hosting");
    } else {
      EXPECT_EQ(address.value_or("refused"), c.address) << c.location;
    }
  }
}

TEST(ReleaseLocation, RuleForTheFolderAddress) {
  const std::string dots = "the release location must have no dot segments (. or ..) or separators in its folders, "
                           "plain or percent-encoded";
  const std::string characters =
      "the release location may hold only letters, digits and - . _ ~ : / % (and an IPv6 host's brackets); "
      "percent-encode anything else";
  const std::string port = "the release location's port must be a number from 1 to 65535";
  struct Case {
    std::string location;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {"https://releases.example/duvovu/", ""},
      {"https://127.0.0.1:8443/updates/", ""},
      {"https://[::1]:65535/a/b/", ""},
      {"https://releases.example/Duvovu%20Setup/", ""},
      {"https://releases.example/v1.2/", ""},
      {"http://releases.example/", "the release location must be an https address"},
      {"https:releases.example/", "the release location must be an https address"},
      {"https://releases.example/duvovu", "the release location must be the folder's address, ending in /"},
      {"https://releases.example", "the release location must be the folder's address, ending in /"},
      {"https:///duvovu/", "the release location must name a host"},
      {"https://:443/duvovu/", "the release location must name a host"},
      {"https://releases.example:99999/", port},
      {"https://releases.example:0/", port},
      {"https://releases.example:/", port},
      {"https://releases.example:44a/", port},
      {"https://[::1/", "the release location's host is not valid"},
      {"https://rel%65ases.example/", "the release location's host is not valid"},
      {"https://user@releases.example/", "the release location must have no user name or password"},
      {"https://user:secret@releases.example/", "the release location must have no user name or password"},
      {"https://evil.test\\@releases.example/", "the release location must have no user name or password"},
      {"https://releases.example/duvovu/?channel=beta", "the release location must have no query or fragment"},
      {"https://releases.example/duvovu/#top", "the release location must have no query or fragment"},
      {"https://releases.example/a/../b/", dots},
      {"https://releases.example/a/./", dots},
      {"https://releases.example/a/%2e%2e/", dots},
      {"https://releases.example/a/%2E./", dots},
      {"https://releases.example/a/%252e%252e/", dots},
      {"https://releases.example/a%2fb/", dots},
      {"https://releases.example/a%5Cb/", dots},
      {"https://releases.example/a%/", "the release location has a % that does not start a percent-encoded byte"},
      {"https://releases.example/a%2/", "the release location has a % that does not start a percent-encoded byte"},
      {"https://releases.example/duvovu;/", characters},
      {"https://releases.example/my updates/", characters},
      {"https://releases.example/a)duvovu\"/", characters},
      {"https://releases.example/a\\b/", characters},
      {"https://releases.example/\xC3\xA9/", characters},
      {std::string("https://releases.example/a\0b/", sizeof("https://releases.example/a\0b/") - 1), characters},
      {"https://releases.example/a[1]/", "the release location may hold brackets only around an IPv6 host"},
  };
  for (const auto& c : cases) {
    auto checked = check_release_location(c.location);
    EXPECT_EQ(checked ? std::string() : checked.error(), c.refusal) << c.location;
  }
}

TEST(ReleaseSignature, VersionTokenMustMatchExactly) {
  struct Case {
    const char* comment;
    bool names;
  } cases[] = {
      {"timestamp:1765700000 file:setup.exe version:0.3.0", true},
      {"version:0.3.0", true},
      {"file:setup.exe\tversion:0.3.0\thashed", true},
      {"version:0.3.01", false},
      {"version:0.3.0-beta", false},
      {"xversion:0.3.0", false},
      {"version: 0.3.0", false},
      {"version:v0.3.0", false},
      {"file:setup.exe", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(names_version(c.comment, "0.3.0"), c.names) << '"' << c.comment << '"';
}

TEST(PrivateFiles, InstallerCopyKeepsOnlyAPlainExtension) {
  struct Case {
    const char* artifact;
    const char* copy;
  } cases[] = {
      {"Duvovu_0.3.0_x64_en-US.msi", "installer.msi"},
      {"Duvovu_0.3.0_x64-setup.exe", "installer.exe"},
      {"setup.ps1", "installer.ps1"},
      {"duvovu-installer", "installer"},
      {"setup.exe%20", "installer"},
      {"setup.", "installer"},
      {"setup.averyverylongextension", "installer"},
      {"..", "installer"},
  };
  for (const auto& c : cases) EXPECT_EQ(installer_file_name(c.artifact), c.copy) << c.artifact;
}

}  // namespace
}  // namespace duvovu
