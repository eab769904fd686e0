#pragma once
// The installer's publisher check: our own tool (duvovu-publisher-check,
// installed beside the program) run as a child process, whose exit status 0,
// within the time limit, alone means "signed by the trusted publisher"; a
// tool past the limit is ended with everything it started (its process group
// on Linux, its job on Windows). The tool reads exactly the
// bytes the host holds and later starts: Linux hands it a sealed memory file
// as its descriptor 3; Windows writes a private copy, keeps it open without
// write or delete sharing until the tool has ended, and hands the tool a
// read-only handle to it. Nothing another process can swap is involved.
//
// The trusted publisher is the subject (O and CN) of the Authenticode signer
// certificate, compared as text, plus an optional SHA-256 fingerprint pin
// (publisher_identity.hpp). The signature must be valid and chain to a
// trusted root:
//   Windows: WinVerifyTrust (Authenticode policy; revocation best-effort).
//   Linux:   osslsigncode verify, with the signer's fingerprint required;
//            revocation best-effort too (the tool's signer_revocation_linux.hpp).
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "platform/process.hpp"
#include "update/publisher/publisher_identity.hpp"
#include "update/release_settings.hpp"

namespace duvovu {

// How long the tool may take. WinVerifyTrust fetches revocation data along
// the whole chain, which can take minutes where the servers cannot be
// reached; past this the tool is ended and the installer refused.
inline constexpr std::chrono::milliseconds kPublisherCheckTimeLimit = std::chrono::minutes(2);

struct PublisherCheckOptions {
  // The tool; empty: the one beside this program.
  std::filesystem::path tool;
  // Linux only: the root certificates the verifier trusts (empty: the system bundle).
  std::filesystem::path trust_anchors;
  // Tests pass milliseconds.
  std::chrono::milliseconds time_limit = kPublisherCheckTimeLimit;
  // Linux only: the proxy variables the tool's revocation fetch goes by;
  // nothing: this process's own, those its update transfers go by.
  std::optional<platform::Environment> proxy_variables{};
};

// The build's trusted publisher; nothing when its O or its CN is missing.
std::optional<TrustedPublisher> trusted_publisher(const ReleaseSettings& settings);

// `artifact_name` gives a Windows copy its extension; `temp_root` is where
// that copy's private folder goes (empty: the system's temporary folder).
asio::awaitable<bool> publisher_verified(std::span<const std::uint8_t> installer, std::string_view artifact_name,
                                         const TrustedPublisher& publisher, const std::filesystem::path& temp_root,
                                         const PublisherCheckOptions& options);

}  // namespace duvovu
