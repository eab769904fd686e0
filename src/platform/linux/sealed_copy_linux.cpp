#include "platform/linux/sealed_copy_linux.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_write.hpp"

namespace duvovu::platform {
namespace {

// Memory files are not executable unless asked for, where the system says so.
#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

int memory_file(const char* name, SealedUse use) {
  if (use == SealedUse::code) {
    const int fd = ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
    // Systems from before executable memory files were a choice.
    if (fd >= 0 || errno != EINVAL) return fd;
  }
  return ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
}

// `fd` sealed against every change once `filled`; otherwise, or when it
// cannot be sealed, it is closed and the answer is -1.
int sealed(int fd, bool filled) {
  if (filled && ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0) return fd;
  ::close(fd);
  return -1;
}

bool send_all(int to, int from, std::size_t size) {
  off_t offset = 0;
  while (static_cast<std::size_t>(offset) < size) {
    const ssize_t sent = ::sendfile(to, from, &offset, size - static_cast<std::size_t>(offset));
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
  }
  return true;
}

}  // namespace

int sealed_copy(const char* name, std::span<const std::uint8_t> bytes, SealedUse use) {
  const int fd = memory_file(name, use);
  return fd < 0 ? -1 : sealed(fd, write_all(fd, bytes));
}

int sealed_copy(const char* name, int fd, std::size_t size, SealedUse use) {
  const int copy = memory_file(name, use);
  return copy < 0 ? -1 : sealed(copy, send_all(copy, fd, size));
}

}  // namespace duvovu::platform
