#pragma once
// The publisher check's tool (duvovu-publisher-check): verifies the
// installer's Authenticode signature with this system's means and decides
// whether its signer is the trusted publisher given on the command line.
// Exit status 0: it is; 1: it is not, or the signature does not verify;
// 2: a command line the host never makes.
//   Windows (windows/publisher_signer_windows.cpp): WinVerifyTrust on the inherited
//     handle, then the signer certificate from the verification's own state.
//   Linux (linux/publisher_signer_linux.cpp): osslsigncode, on the inherited memory
//     file.
#include <optional>
#include <span>
#include <string>

#include "update/publisher/publisher_identity.hpp"

namespace duvovu {

// The signer of a signature that verifies, chain and all; nothing otherwise.
std::optional<SignerIdentity> verified_signer(const PublisherToolRequest& request);

// The tool's whole run, which each system's main() calls with its arguments:
// the exit status.
inline int publisher_tool_main(std::span<const std::string> arguments) {
  const auto request = parse_publisher_tool_arguments(arguments);
  if (!request) return 2;
  const auto signer = verified_signer(*request);
  return signer && is_trusted_signer(*signer, request->publisher) ? 0 : 1;
}

}  // namespace duvovu
