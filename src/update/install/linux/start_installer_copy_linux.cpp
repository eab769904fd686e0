#include <unistd.h>

#include "platform/linux/sealed_copy_linux.hpp"
#include "platform/process.hpp"
#include "update/install/start_installer_copy.hpp"

namespace duvovu {
namespace {

// The program held in memory appears in the child as descriptor 3 and is
// started through this path, which also lets a script's interpreter open it.
constexpr const char* kImagePath = "/proc/self/fd/3";

}  // namespace

Result<std::unique_ptr<platform::ChildProcess>> start_installer_copy(const asio::any_io_executor& executor,
                                                                     std::span<const std::uint8_t> image,
                                                                     const std::filesystem::path& file) {
  // A file in our private folder could still be replaced by another process
  // of this user between the checks and the start. A sealed memory file
  // cannot change once sealed, so what starts is what was checked.
  const int fd = platform::sealed_copy("installer", image);
  if (fd < 0) return fail("cannot hold the program in memory");
  platform::LaunchSpec spec{kImagePath, {}};
  spec.grouping = platform::Grouping::new_session;
  spec.directory = file.parent_path();
  spec.extra_handle = fd;
  auto installer = platform::launch(executor, spec);
  ::close(fd);
  if (!installer) return fail("cannot start the program");
  return std::move(*installer);
}

}  // namespace duvovu
