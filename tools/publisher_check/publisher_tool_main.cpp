/*
 * Parses, verifies, then compares the signer; a failed verification and an untrusted signer both
 * end as 1.
 */
#include "update/publisher_signer.hpp"

namespace duvovu {

int publisher_tool_main(std::span<const std::string> arguments) {
  const auto request = parse_publisher_tool_arguments(arguments);
  if (!request) return 2;
  const auto signer = verified_signer(*request);
  return signer && is_trusted_signer(*signer, request->publisher) ? 0 : 1;
}

}  // namespace duvovu
