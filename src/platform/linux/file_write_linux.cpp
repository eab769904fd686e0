/*
 * Writes a whole buffer to a descriptor, looping because one write may take only part of it.
 */
#include "platform/file_write.hpp"

#include <unistd.h>

#include <cerrno>

namespace duvovu::platform {

bool write_all(NativeHandle fd, std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, since retrying without progress could loop forever.
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace duvovu::platform
