#include "core/path_text.hpp"
#include "update/publisher_tool.hpp"

namespace duvovu {

platform::LaunchSpec publisher_check_command(const std::filesystem::path& file, std::string_view fingerprint,
                                             const PublisherCheckOptions& options) {
  platform::LaunchSpec command{options.verifier,
                               {"verify", "-in", utf8_path(file), "-require-leaf-hash",
                                "SHA256:" + std::string(fingerprint)}};
  if (!options.trust_anchors.empty()) {
    command.arguments.push_back("-CAfile");
    command.arguments.push_back(utf8_path(options.trust_anchors));
  }
  // An empty environment: what the tool checks must not depend on ours.
  command.environment = platform::Environment{};
  return command;
}

}  // namespace duvovu
