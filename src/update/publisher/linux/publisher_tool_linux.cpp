#include <unistd.h>

#include "core/path_text.hpp"
#include "platform/linux/sealed_copy_linux.hpp"
#include "update/publisher/publisher_tool.hpp"

namespace duvovu {
namespace {

// The tool and the verifier it starts both read the memory file as their
// descriptor 3, through this name.
constexpr const char* kHeldPath = "/proc/self/fd/3";

class SealedMemoryFile final : public HeldInstaller {
 public:
  explicit SealedMemoryFile(int fd) : fd_(fd) {}
  ~SealedMemoryFile() override { ::close(fd_); }
  platform::NativeHandle handle() const override { return fd_; }
  void describe(PublisherToolRequest& request) const override { request.file = kHeldPath; }

 private:
  int fd_;
};

}  // namespace

Result<std::unique_ptr<HeldInstaller>> hold_installer(std::span<const std::uint8_t> bytes, std::string_view,
                                                      const std::filesystem::path&) {
  // No file that another process of this user could replace: a memory file,
  // sealed against every change before the tool sees it. The verifier tells
  // installer kinds apart by their content (PE, MSI and the like).
  const int fd = platform::sealed_copy("installer", bytes);
  if (fd < 0) return fail("cannot hold the installer in memory");
  return std::make_unique<SealedMemoryFile>(fd);
}

platform::LaunchSpec publisher_tool_command(const PublisherToolRequest& request, const HeldInstaller& held,
                                            const PublisherCheckOptions& options) {
  PublisherToolRequest full = request;
  if (!options.trust_anchors.empty()) full.trust_anchors = utf8_path(options.trust_anchors);
  platform::LaunchSpec command{options.tool, publisher_tool_arguments(full)};
  // Nothing of our environment but the proxy variables of the update check
  // (its revocation fetch takes the same way out): what the check decides
  // must not depend on the rest.
  command.environment = options.proxy_variables.value_or(platform::copy_environment(
      {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}));
  command.extra_handle = held.handle();
  // A process group of its own ends it, and the verifier it starts, past the
  // time limit.
  command.grouping = platform::Grouping::own_group;
  return command;
}

std::string_view publisher_tool_file_name() { return "duvovu-publisher-check"; }

}  // namespace duvovu
