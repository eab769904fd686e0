#include "update/publisher/publisher_identity.hpp"

#include <algorithm>

#include "core/ascii.hpp"

namespace duvovu {

bool is_publisher_fingerprint(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

bool is_trusted_signer(const SignerIdentity& signer, const TrustedPublisher& trusted) {
  if (trusted.organization.empty() || trusted.common_name.empty()) return false;
  // A subject that names itself twice is ambiguous: which O is the publisher's?
  if (signer.organizations.size() != 1 || signer.common_names.size() != 1) return false;
  if (signer.organizations[0] != trusted.organization || signer.common_names[0] != trusted.common_name) return false;
  if (trusted.fingerprint.empty()) return true;
  return is_publisher_fingerprint(trusted.fingerprint) && ascii::equals_ignoring_case(signer.fingerprint, trusted.fingerprint);
}

std::vector<std::string> publisher_tool_arguments(const PublisherToolRequest& request) {
  std::vector<std::string> arguments{"--organization", request.publisher.organization, "--common-name",
                                     request.publisher.common_name};
  if (!request.publisher.fingerprint.empty()) arguments.insert(arguments.end(), {"--fingerprint", request.publisher.fingerprint});
  if (!request.handle.empty()) arguments.insert(arguments.end(), {"--handle", request.handle});
  if (!request.trust_anchors.empty()) arguments.insert(arguments.end(), {"--trust-anchors", request.trust_anchors});
  // The file comes last, after "--", so no name can pass for an option.
  arguments.insert(arguments.end(), {"--", request.file});
  return arguments;
}

std::optional<PublisherToolRequest> parse_publisher_tool_arguments(std::span<const std::string> arguments) {
  PublisherToolRequest request;
  std::size_t at = 0;
  while (at < arguments.size() && arguments[at] != "--") {
    if (at + 1 >= arguments.size()) return std::nullopt;
    const std::string& name = arguments[at];
    const std::string& value = arguments[at + 1];
    std::string* target = name == "--organization"    ? &request.publisher.organization
                          : name == "--common-name"   ? &request.publisher.common_name
                          : name == "--fingerprint"   ? &request.publisher.fingerprint
                          : name == "--handle"        ? &request.handle
                          : name == "--trust-anchors" ? &request.trust_anchors
                                                      : nullptr;
    if (target == nullptr || !target->empty() || value.empty()) return std::nullopt;
    *target = value;
    at += 2;
  }
  if (at + 2 != arguments.size()) return std::nullopt;
  request.file = arguments[at + 1];
  if (request.file.empty() || request.publisher.organization.empty() || request.publisher.common_name.empty())
    return std::nullopt;
  if (!request.publisher.fingerprint.empty() && !is_publisher_fingerprint(request.publisher.fingerprint))
    return std::nullopt;
  return request;
}

}  // namespace duvovu
