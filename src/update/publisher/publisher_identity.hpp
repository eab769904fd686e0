#pragma once
// Who may sign the Windows installer, and the decision whether a verified
// signer is that publisher. Shared by the host, which hands the trusted
// publisher to the publisher check's tool on its command line, and by the
// tool, which decides. Plain code: no system calls.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace duvovu {

// The signer certificate's subject O and CN, compared as text (UTF-8, byte
// for byte), so a renewed certificate (new key, same subject) still passes;
// and optionally its SHA-256 fingerprint as an extra condition.
struct TrustedPublisher {
  std::string organization;
  std::string common_name;
  std::string fingerprint;  // 64 hexadecimal digits, either case, or empty
};

// What the tool learned from a signature the system has verified: every O
// and every CN value of the signer certificate's subject, and the SHA-256 of
// its DER bytes in hexadecimal.
struct SignerIdentity {
  std::vector<std::string> organizations;
  std::vector<std::string> common_names;
  std::string fingerprint;
};

bool is_publisher_fingerprint(std::string_view text);

// The signer is the trusted publisher: exactly one O and one CN, each equal
// to the trusted one, and, when a fingerprint is pinned, the same fingerprint.
bool is_trusted_signer(const SignerIdentity& signer, const TrustedPublisher& trusted);

// The tool's command line. The host gives the publisher and how the tool
// finds the installer; the tool reads them back.
struct PublisherToolRequest {
  TrustedPublisher publisher;
  std::string file;    // the installer's path, as the tool's system names it
  std::string handle;  // Windows: the inherited handle of that file, in decimal
  std::string trust_anchors;  // Linux: root certificates instead of the system's
};

std::vector<std::string> publisher_tool_arguments(const PublisherToolRequest& request);
// Nothing when the command line is not one the host makes, or the publisher
// in it is incomplete.
std::optional<PublisherToolRequest> parse_publisher_tool_arguments(std::span<const std::string> arguments);

}  // namespace duvovu
