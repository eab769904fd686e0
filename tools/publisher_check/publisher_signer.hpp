#pragma once
// The publisher check's tool (duvovu-publisher-check): verifies the
// installer's Authenticode signature with this system's means and decides
// whether its signer is the trusted publisher given on the command line.
// Exit status 0: it is; 1: it is not, or the signature does not verify;
// 2: a command line the host never makes.
//   Windows (publisher_signer_windows.cpp): WinVerifyTrust on the inherited
//     handle, then the signer certificate from the verification's own state.
//   Linux (publisher_signer_posix.cpp): osslsigncode, on the inherited memory
//     file.
#include <optional>
#include <span>
#include <string>

#include "update/publisher_identity.hpp"

namespace duvovu {

// The signer of a signature that verifies, chain and all; nothing otherwise.
std::optional<SignerIdentity> verified_signer(const PublisherToolRequest& request);

int publisher_tool_main(std::span<const std::string> arguments);

}  // namespace duvovu
