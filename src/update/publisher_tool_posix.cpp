#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "core/path_text.hpp"
#include "update/private_files.hpp"
#include "update/publisher_tool.hpp"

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
  const int fd = ::memfd_create("installer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return fail("cannot hold the installer in memory");
  auto held = std::make_unique<SealedMemoryFile>(fd);
  if (!write_all(fd, bytes) ||
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    return fail("cannot hold the installer in memory");
  return held;
}

platform::LaunchSpec publisher_tool_command(const PublisherToolRequest& request, const HeldInstaller& held,
                                            const PublisherCheckOptions& options) {
  PublisherToolRequest full = request;
  if (!options.trust_anchors.empty()) full.trust_anchors = utf8_path(options.trust_anchors);
  std::filesystem::path tool = options.tool;
  if (tool.empty()) {
    if (auto self = platform::own_executable()) tool = self->parent_path() / publisher_tool_file_name();
  }
  platform::LaunchSpec command{tool, publisher_tool_arguments(full)};
  // An empty environment: what the check decides must not depend on ours.
  command.environment = platform::Environment{};
  command.extra_handle = held.handle();
  return command;
}

std::string_view publisher_tool_file_name() { return "duvovu-publisher-check"; }

}  // namespace duvovu
