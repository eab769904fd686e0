#pragma once
// Our updater: fetches the release manifest over HTTPS, says whether it
// offers a newer version, and downloads the offered installer, proving it
// (verify/verify_artifact.hpp) before handing it out.
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "update/transfer/proxy_route.hpp"
#include "update/verify/manifest.hpp"
#include "update/verify/minisign.hpp"
#include "update/verify/verify_artifact.hpp"

namespace duvovu {

struct UpdaterConfig {
  std::string public_key;  // base64 of the minisign public key file
  std::string endpoint;    // the manifest's https address
  // Connecting, and the whole manifest transfer.
  std::chrono::milliseconds timeout{30'000};
  // The installer: it fails after this long without a byte, or after
  // `download_limit` in all. A whole-transfer limit of `timeout` would fail
  // every update on a link slower than the installer's size over 30 s.
  std::chrono::milliseconds stall_limit{30'000};
  std::chrono::milliseconds download_limit{std::chrono::minutes(30)};
  std::uint64_t max_artifact_bytes = 0;
  std::filesystem::path ca_bundle;  // empty: the system's certificate store
  std::string platform{kPlatformKey};
  // Unset: libcurl's own choice (the proxy variables).
  ProxyLookup proxy_route;
};

class Updater {
 public:
  // Fails when the public key is unusable or HTTPS cannot be set up.
  static Result<Updater> build(UpdaterConfig config);

  // The offered update when the manifest offers a version newer than
  // `current_version`, nothing when it does not. Fails when the manifest
  // cannot be fetched or read.
  asio::awaitable<Result<std::optional<OfferedUpdate>>> check(std::string_view current_version) const;

  // Downloads the offered installer and proves it: its signature, which must
  // name the offered version, and the SHA-512 the policy lists for it
  // (`policy_sha512`). Fails with the refusal the person is shown.
  asio::awaitable<std::expected<std::vector<std::uint8_t>, ArtifactRefusal>> download(
      const OfferedUpdate& update, const std::string& policy_sha512) const;

 private:
  Updater(UpdaterConfig config, MinisignPublicKey key) : config_(std::move(config)), key_(key) {}
  UpdaterConfig config_;
  MinisignPublicKey key_;
};

}  // namespace duvovu
