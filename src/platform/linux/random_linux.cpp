// Random bytes on Linux: getrandom, which blocks only until the pool is seeded.
#include <sys/random.h>

#include <cerrno>

#include "platform/random.hpp"

namespace duvovu::platform {

bool random_bytes(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace duvovu::platform
