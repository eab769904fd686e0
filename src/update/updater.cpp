#include "update/updater.hpp"

#include <asio/use_awaitable.hpp>

#include "core/async_run.hpp"
#include "core/base64.hpp"
#include "update/transfer/https_fetch.hpp"
#include "update/update_texts.hpp"
#include "update/verify/release_location.hpp"
#include "update/verify/semver.hpp"

namespace duvovu {
namespace {

// Every redirect, of the manifest and of the installer alike, must stay where
// the release lives: a file beside the manifest, as the installer itself must be.
std::function<bool(const std::string&)> within_release_folder(const std::string& manifest) {
  return [manifest](const std::string& target) { return artifact_file_name(target, manifest).has_value(); };
}

enum class Transfer { manifest, installer };

// The manifest is limited as a whole; the installer by silence and by a
// generous whole, so a slow link still gets it. (Made outside the coroutines:
// GCC 12 misreads their frames' deallocation when it is made inside.)
FetchRequest release_request(const UpdaterConfig& config, std::string url, Transfer transfer) {
  const bool installer = transfer == Transfer::installer;
  return {.url = std::move(url),
          .accept = installer ? "application/octet-stream" : "application/json",
          .max_bytes = installer ? config.max_artifact_bytes : kMaxManifestBytes,
          .connect_timeout = config.timeout,
          .timeout = installer ? config.download_limit : config.timeout,
          .stall_limit = installer ? config.stall_limit : std::chrono::milliseconds(0),
          .ca_bundle = config.ca_bundle,
          .redirect_allowed = within_release_folder(config.endpoint),
          .proxy_route = config.proxy_route};
}

}  // namespace

Result<Updater> Updater::build(UpdaterConfig config) {
  auto key = MinisignPublicKey::from_setting(config.public_key);
  if (!key) return fail(key.error());
  if (!https_available()) return fail("HTTPS is unavailable");
  return Updater(std::move(config), *key);
}

asio::awaitable<Result<std::optional<OfferedUpdate>>> Updater::check(std::string_view current_version) const {
  auto transfer = [this] { return fetch(release_request(config_, config_.endpoint, Transfer::manifest)); };
  auto body = co_await async_run(blocking_thread, transfer, asio::use_awaitable);
  if (!body) co_return fail(body.error());
  auto offer = parse_manifest({reinterpret_cast<const char*>(body->data()), body->size()}, config_.platform);
  if (!offer) co_return fail(offer.error());
  auto offered = SemanticVersion::parse(offer->version);
  auto running = SemanticVersion::parse(current_version);
  if (!running) co_return fail("the running version is not a semantic version");
  if (!(*offered > *running)) co_return std::optional<OfferedUpdate>();
  co_return std::optional<OfferedUpdate>(std::move(*offer));
}

asio::awaitable<std::expected<std::vector<std::uint8_t>, ArtifactRefusal>> Updater::download(
    const OfferedUpdate& update, const std::string& policy_sha512) const {
  using Downloaded = std::expected<std::vector<std::uint8_t>, ArtifactRefusal>;
  // The signature is read first: a malformed one is refused before any download.
  auto signature_file = decode_base64(update.signature);
  if (!signature_file) co_return std::unexpected(ArtifactRefusal{text::kDownloadFailed, "the signature is not base64"});
  auto signature = MinisignSignature::parse({reinterpret_cast<const char*>(signature_file->data()), signature_file->size()});
  if (!signature) co_return std::unexpected(ArtifactRefusal{text::kDownloadFailed, signature.error()});

  auto download_and_verify = [&]() -> Downloaded {
    auto bytes = fetch(release_request(config_, update.url, Transfer::installer));
    if (!bytes) return std::unexpected(ArtifactRefusal{text::kDownloadFailed, bytes.error()});
    const ArtifactClaims claims{*signature, update.version, policy_sha512};
    if (auto verified = verify_artifact(*bytes, key_, claims); !verified) return std::unexpected(verified.error());
    return std::move(*bytes);
  };
  co_return co_await async_run(blocking_thread, download_and_verify, asio::use_awaitable);
}

}  // namespace duvovu
