#include "update/install/private_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace duvovu {

Result<PrivateDirectory> PrivateDirectory::create(const std::filesystem::path& root) {
  std::error_code error;
  std::filesystem::path base = root.empty() ? std::filesystem::temp_directory_path(error) : root;
  if (error) return fail("no temporary folder");
  std::string pattern = (base / "duvovu-update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return fail("cannot create a temporary folder");  // mode 0700
  return PrivateDirectory(pattern);
}

bool write_all(platform::NativeHandle file, std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(file, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

Status write_private_file(const std::filesystem::path& file, std::span<const std::uint8_t> bytes, bool executable) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, executable ? 0700 : 0600);
  if (fd < 0) return fail("cannot create the installer copy");
  const bool written = write_all(fd, bytes);
  // Closed before anything runs it: an executable still open for writing cannot be started.
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) return fail("cannot write the installer copy");
  return {};
}

}  // namespace duvovu
