#include "update/private_files.hpp"

#include <algorithm>
#include <system_error>

#ifdef _WIN32
#include <sodium.h>

#include <fstream>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

namespace duvovu {

Result<PrivateDirectory> PrivateDirectory::create(const std::filesystem::path& root) {
  std::error_code error;
  std::filesystem::path base = root.empty() ? std::filesystem::temp_directory_path(error) : root;
  if (error) return fail("no temporary folder");
#ifdef _WIN32
  // The user's temporary folder is already private to the user; a random
  // name that must not exist yet keeps others from planting it.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::uint8_t random[12];
    randombytes_buf(random, sizeof random);
    std::string name = "duvovu-update-";
    for (std::uint8_t byte : random) name += "0123456789abcdef"[byte & 15];
    auto candidate = base / name;
    if (std::filesystem::create_directory(candidate, error)) return PrivateDirectory(candidate);
    if (error) return fail("cannot create a temporary folder");
  }
  return fail("cannot create a temporary folder");
#else
  std::string pattern = (base / "duvovu-update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return fail("cannot create a temporary folder");  // mode 0700
  return PrivateDirectory(pattern);
#endif
}

void PrivateDirectory::remove() noexcept {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  path_.clear();
}

Status write_private_file(const std::filesystem::path& file, std::span<const std::uint8_t> bytes, bool executable) {
#ifdef _WIN32
  (void)executable;
  std::ofstream out(file, std::ios::binary | std::ios::out | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return fail("cannot write the installer copy");
  return {};
#else
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, executable ? 0700 : 0600);
  if (fd < 0) return fail("cannot create the installer copy");
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // Closed before anything runs it: an executable still open for writing cannot be started.
  bool closed = ::close(fd) == 0;
  if (written != bytes.size() || !closed) return fail("cannot write the installer copy");
  return {};
#endif
}

std::string installer_file_name(std::string_view artifact_name) {
  std::string name = "installer";
  auto dot = artifact_name.rfind('.');
  if (dot == std::string_view::npos) return name;
  auto extension = artifact_name.substr(dot + 1);
  bool plain = !extension.empty() && extension.size() <= 8 &&
               std::all_of(extension.begin(), extension.end(), [](char c) {
                 return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
               });
  if (plain) name += "." + std::string(extension);
  return name;
}

}  // namespace duvovu
