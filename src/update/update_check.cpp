#include "update/update_check.hpp"

#include "agent/agent_request.hpp"
#include "core/app_identity.hpp"
#include "update/install/run_installer.hpp"
#include "update/update_texts.hpp"
#include "update/updater.hpp"
#include "update/verify/release_location.hpp"
#include "update/verify/release_policy.hpp"

namespace duvovu {
namespace {

struct Outcome {
  enum class Kind { plain, error, restarting } kind;
  std::string text;
};

Outcome plain(std::string text) { return {Outcome::Kind::plain, std::move(text)}; }
Outcome error(std::string text) { return {Outcome::Kind::error, std::move(text)}; }

asio::awaitable<void> set_message(const Host& host, std::string text) {
  auto message = co_await host.update_message().lock();
  *message = std::move(text);
}

// Installs the offered update once every proof holds (the steps after the
// manifest has offered a version the policy names).
asio::awaitable<Outcome> install_offer(const Host& host, UpdateContext& context, const Updater& updater,
                                       const Json& policy, const OfferedUpdate& offer) {
  const ReleaseSettings& settings = context.settings;
  auto file_name = artifact_file_name(offer.url, settings.location);
  if (!file_name) co_return error(file_name.error());
  auto expected_digest = authorized_digest(policy, *file_name);
  if (!expected_digest) co_return error(text::kArtifactNotAuthorized);

  co_await set_message(host, text::kDownloadingUpdate);
  // The signature and the policy's SHA-512 (verify_artifact).
  auto artifact = co_await updater.download(offer, *expected_digest);
  if (!artifact) co_return error(std::string(artifact.error().shown));
  const auto publisher = trusted_publisher(settings);
  if (!publisher) co_return error(text::kMissingTrustedPublisher);
  if (!co_await publisher_verified(*artifact, *file_name, *publisher, context.temp_root, context.publisher))
    co_return error(text::kPublisherUnverified);

  if (auto stopped = co_await agent_request(host, "stop", nullptr); !stopped) co_return error(stopped.error());
  co_await set_message(host, text::kInstallingUpdate);
  if (co_await context.run_installer(*artifact, *file_name, context.temp_root)) {
    if (context.restart) context.restart();
    co_return Outcome{Outcome::Kind::restarting, {}};
  }
  // Whatever the agent answers, the person learns that sharing is back on.
  co_await agent_request(host, "resume", nullptr);
  co_return error(text::kInstallFailed);
}

asio::awaitable<Outcome> check(const Host& host, UpdateContext& context) {
  const ReleaseSettings& settings = context.settings;
  if (settings.public_key.empty() || settings.location.empty()) co_return plain(text::kNoSignedRelease);

  auto policy = co_await agent_request(host, kReleasePolicyMethod, nullptr);
  if (!policy) co_return error(policy.error());
  if (policy->is_null()) co_return error(text::kPolicyNotConfigured);

  auto endpoint = manifest_address(settings.location);
  if (!endpoint) co_return error(endpoint.error());
  auto updater = Updater::build({.public_key = settings.public_key,
                                 .endpoint = *endpoint,
                                 .timeout = context.timeout,
                                 .stall_limit = context.stall_limit,
                                 .download_limit = context.download_limit,
                                 .max_artifact_bytes = settings.max_artifact_bytes,
                                 .ca_bundle = context.ca_bundle,
                                 .platform = context.platform,
                                 .proxy_route = context.proxy_route});
  if (!updater) co_return error(text::kCannotStartUpdater);

  auto offer = co_await updater->check(context.installed_version);
  if (!offer) co_return error(text::kCannotVerifyMetadata);
  if (!*offer) co_return plain(text::kLatestVersion);
  if (!policy_names_version(*policy, (*offer)->version)) co_return error(text::kPolicyMismatch);
  co_return co_await install_offer(host, context, *updater, *policy, **offer);
}

}  // namespace

asio::awaitable<void> run_update_check(Host host, UpdateContext& context) {
  if (host.update_check().exchange(true)) co_return;
  // An escaping exception (cancellation, exhausted memory) must not leave
  // every later check, and the page's calls, locked out.
  struct ClearFlag {
    Host& host;
    bool armed = true;
    ~ClearFlag() {
      if (armed) host.update_check().exchange(false);
    }
  } clear_flag{host};

  co_await set_message(host, text::kCheckingForUpdates);
  Outcome outcome = co_await check(host, context);
  if (outcome.kind == Outcome::Kind::restarting) {
    clear_flag.armed = false;
    co_return;
  }
  // Worked out before the await (docs/architecture.md: code style, GCC 12).
  std::string message = outcome.kind == Outcome::Kind::error ? text::kUnavailablePrefix + outcome.text : outcome.text;
  co_await set_message(host, std::move(message));
}

}  // namespace duvovu
