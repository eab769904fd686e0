/*
 * Checks a finished release folder with the host's own update code, and checks that a new version
 * may follow the published one. check_release starts from latest.json: the offer's URL gives the
 * file name under which the policy's digest, the setup program and its .minisig are looked up, and
 * the offer's version is what the programs and the package manifest must repeat. The first step
 * that fails ends the check with its reason. The publisher check comes last, on a task pool of its
 * own.
 */
#include "release_check.hpp"

#include <sodium.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <fstream>
#include <iterator>

#include "core/ascii.hpp"
#include "core/base64.hpp"
#include "core/json.hpp"
#include "core/task_pool.hpp"
#include "package_manifest.hpp"
#include "program_version.hpp"
#include "update/update_texts.hpp"
#include "update/verify/manifest.hpp"
#include "update/verify/minisign.hpp"
#include "update/verify/release_location.hpp"
#include "update/verify/release_policy.hpp"
#include "update/verify/semver.hpp"
#include "update/verify/verify_artifact.hpp"

namespace duvovu {
namespace {

// The size is tested before anything is read, so a file over the limit is never loaded; one of
// exactly max_bytes is accepted. Whatever keeps the size from being read, not only absence, is
// reported as missing.
Result<std::string> read_file(const std::filesystem::path& file, std::uintmax_t max_bytes) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error) return fail(file.filename().string() + " is missing");
  if (size > max_bytes) return fail(file.filename().string() + " is larger than a host accepts");
  std::ifstream in(file, std::ios::binary);
  std::string content{std::istreambuf_iterator<char>(in), {}};
  if (!in && !in.eof()) return fail("cannot read " + file.filename().string());
  return content;
}

// The span borrows the string's memory, so the string must outlive it and stay unchanged.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Why a step refused, in the host's own words where it has them.
std::unexpected<std::string> refused(std::string_view host_text, std::string_view detail) {
  return fail(std::string(host_text) + " (" + std::string(detail) + ")");
}

bool run_publisher_check(const std::string& installer, const std::string& file_name, const TrustedPublisher& publisher,
                         const PublisherCheckOptions& options) {
  TaskPool pool;
  auto verified = asio::co_spawn(pool, publisher_verified(bytes_of(installer), file_name, publisher, {}, options),
                                 asio::use_future);
  // Blocks until the coroutine is done, which keeps the installer's bytes and the other borrowed
  // arguments alive for as long as it uses them. An exception thrown in it is rethrown here.
  const bool passed = verified.get();
  pool.join();
  return passed;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char byte : digest) {
    // The high half of the byte comes first, so 0xAF becomes "AF".
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

// The package manager's manifest names this release: its version, the
// setup program's address and SHA-256.
Status check_package_manifest(const std::filesystem::path& folder, const OfferedUpdate& offer, const std::string& installer) {
  // The folder's name is the offered version, so a manifest written for another version is
  // normally not even found.
  auto manifest = read_package_manifest(folder / "winget" / offer.version);
  if (!manifest) return fail("the package manifest: " + manifest.error());
  auto& fields = manifest->installer;
  // read_package_manifest has already matched the three files' versions, so comparing one of them
  // is enough.
  if (manifest->version["PackageVersion"] != offer.version)
    return fail("the package manifest names version " + manifest->version["PackageVersion"] + ", not " + offer.version);
  if (fields["InstallerUrl"] != offer.url)
    return fail("the package manifest's InstallerUrl is " + fields["InstallerUrl"] + ", not " + offer.url);
  // Case is ignored because a SHA-256 in either case names the same digest, while sha256_hex
  // writes capitals.
  if (!ascii::equals_ignoring_case(fields["InstallerSha256"], sha256_hex(bytes_of(installer))))
    return fail("the package manifest's InstallerSha256 is not the setup program's");
  return {};
}

}  // namespace

Result<CheckedRelease> check_release(const ReleaseCheck& check) {
  const ReleaseSettings& settings = check.settings;
  auto manifest_text = read_file(check.folder / "latest.json", kMaxManifestBytes);
  if (!manifest_text) return refused(text::kCannotVerifyMetadata, manifest_text.error());
  auto offer = parse_manifest(*manifest_text, kWindowsPlatformKey);
  if (!offer) return refused(text::kCannotVerifyMetadata, "latest.json: " + offer.error());
  // An empty expected version leaves the choice to latest.json, and every later comparison uses
  // the offered version.
  if (!check.version.empty() && offer->version != check.version)
    return fail("latest.json offers " + offer->version + ", not " + check.version);

  // Only whether an address can be formed from the location matters here; the address itself is
  // not used, as all files come from the folder.
  if (auto endpoint = manifest_address(settings.location); !endpoint)
    return refused(endpoint.error(), "the release location " + settings.location);
  auto file_name = artifact_file_name(offer->url, settings.location);
  if (!file_name) return refused(file_name.error(), offer->url);

  auto policy_text = read_file(check.folder / "release-policy.json", kMaxManifestBytes);
  if (!policy_text) return fail(policy_text.error());
  // Bad JSON gives a discarded value instead of an exception, and that is handed to
  // policy_names_version like any other.
  const Json policy = Json::parse(*policy_text, nullptr, false);
  if (!policy_names_version(policy, offer->version))
    return refused(text::kPolicyMismatch, "release-policy.json does not name " + offer->version);
  auto expected_digest = authorized_digest(policy, *file_name);
  if (!expected_digest) return refused(text::kArtifactNotAuthorized, "release-policy.json does not list " + *file_name);

  auto installer = read_file(check.folder / *file_name, settings.max_artifact_bytes);
  if (!installer) return refused(text::kDownloadFailed, installer.error());
  auto key = MinisignPublicKey::from_setting(settings.public_key);
  if (!key) return refused(text::kCannotStartUpdater, "the public key: " + key.error());
  // The manifest carries the whole signature file in base64, so the decoded text can be parsed
  // here and compared with the .minisig file further down.
  auto signature_file = decode_base64(offer->signature);
  if (!signature_file) return refused(text::kDownloadFailed, "the manifest's signature is not base64");
  const std::string signature_text(signature_file->begin(), signature_file->end());
  auto signature = MinisignSignature::parse(signature_text);
  if (!signature) return refused(text::kDownloadFailed, signature.error());
  // Ties together the signature from latest.json, the offered version and the digest from the
  // policy, so verify_artifact judges the setup program against both documents.
  const ArtifactClaims claims{*signature, offer->version, *expected_digest};
  if (auto verified = verify_artifact(bytes_of(*installer), *key, claims); !verified)
    return refused(verified.error().shown, verified.error().detail);
  auto published_signature = read_file(check.folder / (*file_name + ".minisig"), kMaxManifestBytes);
  // Compared byte for byte: a different line ending is enough to fail, and a .minisig that cannot
  // be read gets the same message.
  if (!published_signature || *published_signature != signature_text)
    return fail(*file_name + ".minisig differs from the manifest's signature");

  // The programs say the version the release offers: an updated host that
  // said another would be offered this release again, and again.
  auto setup_version = product_version(bytes_of(*installer), *file_name);
  if (!setup_version) return fail(setup_version.error());
  if (*setup_version != offer->version)
    return fail(*file_name + " is version " + *setup_version + ", but latest.json offers " + offer->version);
  // Optional, because the host program is not taken from the release folder but named by the
  // caller. It must say the same version as the setup program.
  if (!check.program.empty()) {
    const std::string label = check.program.filename().string();
    auto program = read_file(check.program, settings.max_artifact_bytes);
    if (!program) return fail(program.error());
    auto host_version = product_version(bytes_of(*program), label);
    if (!host_version) return fail(host_version.error());
    if (*host_version != offer->version)
      return fail(label + " is version " + *host_version + ", but latest.json offers " + offer->version);
  }
  if (auto listed = check_package_manifest(check.folder, *offer, *installer); !listed) return fail(listed.error());

  auto publisher = trusted_publisher(settings);
  // Without a publisher in the settings there is nothing to compare the program's signer with, so
  // the release is refused rather than the step skipped.
  if (!publisher) return fail(text::kMissingTrustedPublisher);
  if (!run_publisher_check(*installer, *file_name, *publisher, check.publisher))
    return fail(text::kPublisherUnverified);
  return CheckedRelease{offer->version, *file_name};
}

Status check_next_version(std::string_view version, const std::filesystem::path& published_manifest) {
  auto next = SemanticVersion::parse(version);
  if (!next) return fail("\"" + std::string(version) + "\" is not a semantic version (MAJOR.MINOR.PATCH, no leading v)");
  // With no published manifest the form of the version is all that is checked.
  if (published_manifest.empty()) return {};
  auto text = read_file(published_manifest, kMaxManifestBytes);
  if (!text) return fail("the published manifest: " + text.error());
  auto published = parse_manifest(*text, kWindowsPlatformKey);
  if (!published) return fail("the published manifest cannot be read: " + published.error());
  // Strictly newer: for a published 1.2.3, the version 1.2.3 is refused and 1.2.4 passes. Versions
  // are compared as parsed values, since as text "1.10.0" would sort before "1.9.0".
  if (!(*next > *SemanticVersion::parse(published->version)))
    return fail(std::string(version) + " is not newer than the published " + published->version);
  return {};
}

}  // namespace duvovu
