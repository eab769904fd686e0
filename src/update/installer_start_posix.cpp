#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.hpp"
#include "update/installer_start.hpp"

namespace duvovu {
namespace {

// The program held in memory appears in the child as descriptor 3 and is
// started through this path, which also lets a script's interpreter open it.
constexpr const char* kImagePath = "/proc/self/fd/3";

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

Result<std::unique_ptr<platform::ChildProcess>> start_installer_copy(const asio::any_io_executor& executor,
                                                                     std::span<const std::uint8_t> image,
                                                                     const std::filesystem::path& file) {
  // A file in our private folder could still be replaced by another process
  // of this user between the checks and the start. A sealed memory file
  // cannot change once sealed, so what starts is what was checked.
  const int fd = ::memfd_create("installer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return fail("cannot hold the program in memory");
  if (!write_all(fd, image) ||
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    ::close(fd);
    return fail("cannot start the program");
  }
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
