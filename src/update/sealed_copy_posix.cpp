#include "update/sealed_copy_posix.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "update/private_files.hpp"

namespace duvovu {

int sealed_memory_copy(std::span<const std::uint8_t> bytes) {
  const int fd = ::memfd_create("installer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  if (!write_all(fd, bytes) ||
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace duvovu
