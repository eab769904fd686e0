/*
 * Creates a uniquely named temporary folder for its owner object and writes new files into it,
 * turning each system failure into a short error text.
 */
#include "update/install/private_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/file_write.hpp"

namespace duvovu {

Result<PrivateDirectory> PrivateDirectory::create(const std::filesystem::path& root) {
  std::error_code error;
  std::filesystem::path base = root.empty() ? std::filesystem::temp_directory_path(error) : root;
  if (error) return fail("no temporary folder");
  // mkdtemp replaces the six X's in place, so afterwards the string holds the real folder name
  // that the returned object will remove.
  std::string pattern = (base / "duvovu-update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return fail("cannot create a temporary folder");  // mode 0700
  return PrivateDirectory(pattern);
}

Status write_private_file(const std::filesystem::path& file, std::span<const std::uint8_t> bytes, bool executable) {
  // With O_EXCL an existing name, even a symbolic link, makes the open fail instead of being
  // overwritten.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, executable ? 0700 : 0600);
  if (fd < 0) return fail("cannot create the installer copy");
  const bool written = platform::write_all(fd, bytes);
  // Closed before anything runs it: an executable still open for writing cannot be started.
  const bool closed = ::close(fd) == 0;
  // close can report a delayed write error, so its result counts too.
  if (!written || !closed) return fail("cannot write the installer copy");
  return {};
}

}  // namespace duvovu
