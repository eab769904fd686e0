#pragma once
// The installer's publisher check: a child process given a private copy of
// the installer, whose exit status 0 alone means "signed by the trusted
// publisher". The copy is removed as soon as the process has ended.
//
// The trusted publisher is the SHA-256 fingerprint of the Authenticode
// signer's certificate (its DER bytes), 64 hexadecimal digits in either case.
// The signature must also chain to a trusted root.
//   Windows: PowerShell's Get-AuthenticodeSignature must report "Valid" and
//            the signer certificate's SHA-256 must equal the fingerprint.
//   Linux:   `osslsigncode verify -require-leaf-hash SHA256:<fingerprint>`.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace duvovu {

struct PublisherCheckOptions {
  // Linux only: the verifier, and the root certificates it trusts (empty: its
  // built-in default, the system bundle).
  std::filesystem::path verifier = "/usr/bin/osslsigncode";
  std::filesystem::path trust_anchors;
};

bool is_publisher_fingerprint(std::string_view text);

// `artifact_name` gives the copy its extension; `temp_root` is where the
// private folder goes (empty: the system's temporary folder).
asio::awaitable<bool> publisher_verified(std::span<const std::uint8_t> installer, std::string_view artifact_name,
                                         std::string_view trusted_publisher, const std::filesystem::path& temp_root,
                                         const PublisherCheckOptions& options);

}  // namespace duvovu
