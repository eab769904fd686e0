#pragma once
// The update check: asks the agent for the release policy, reads the signed
// release manifest, and installs a newer release only when both agree and the
// installer proves where it lives, what it is, who signed it and that its
// bytes are the listed ones. Everything it has to say ends up in the host's
// update message; at most one check runs at a time.
#include <asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "agent/host.hpp"
#include "core/app_version.hpp"
#include "update/install/run_installer.hpp"
#include "update/publisher/publisher_check.hpp"
#include "update/release_settings.hpp"
#include "update/transfer/proxy_route.hpp"
#include "update/verify/manifest.hpp"

namespace duvovu {

// The agent request that returns the release policy (value: null).
inline constexpr std::string_view kReleasePolicyMethod = "releasePolicy";

// What a check needs besides the host. The application builds one with the
// built-in settings and its restart; tests bring their own.
struct UpdateContext {
  ReleaseSettings settings = built_release_settings();
  // The version this copy is, which an offer must be newer than: the built
  // one. The release tests ask as the copy a release has just updated.
  std::string installed_version{kVersion};
  // Connecting, and the manifest's whole transfer.
  std::chrono::milliseconds timeout{30'000};
  // The installer's download: at most this long without a byte, and this long in all.
  std::chrono::milliseconds stall_limit{30'000};
  std::chrono::milliseconds download_limit{std::chrono::minutes(30)};
  // Certificates the HTTPS transfers trust instead of the system store; empty
  // in the product.
  std::filesystem::path ca_bundle;
  // The proxy route of each request: the system's.
  ProxyLookup proxy_route = system_proxy_route;
  // Where the private folders for installer copies go; empty: the system's
  // temporary folder.
  std::filesystem::path temp_root;
  PublisherCheckOptions publisher;
  // The manifest's entry for this build; the release tests read a Windows
  // release on Linux.
  std::string platform{kPlatformKey};
  // Runs the checked installer (install/run_installer.hpp). The release
  // tests on Linux stand in for the Windows setup program, which this system
  // cannot run.
  std::function<asio::awaitable<Status>(std::span<const std::uint8_t>, std::string_view,
                                        const std::filesystem::path&)>
      run_installer = duvovu::run_installer;
  // Restarts the application once the installer has ended well with this
  // host still running; called on the check's thread and expected to return.
  std::function<void()> restart;
};

// Runs one check to its end. Returns at once, changing nothing, when another
// check is running. After a started installation the update-check flag stays
// set and the message stays "Installing update. Duvovu will restart…".
asio::awaitable<void> run_update_check(Host host, UpdateContext& context);

}  // namespace duvovu
