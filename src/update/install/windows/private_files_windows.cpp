#include "update/install/private_files.hpp"

#include <sodium.h>
#include <windows.h>

#include <fstream>
#include <system_error>

namespace duvovu {

Result<PrivateDirectory> PrivateDirectory::create(const std::filesystem::path& root) {
  std::error_code error;
  std::filesystem::path base = root.empty() ? std::filesystem::temp_directory_path(error) : root;
  if (error) return fail("no temporary folder");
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
}

Status write_private_file(const std::filesystem::path& file, std::span<const std::uint8_t> bytes, bool) {
  // The folder is new and named at random, so nothing else can be there yet;
  // Windows has no execute permission to give.
  std::ofstream out(file, std::ios::binary | std::ios::out | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return fail("cannot write the installer copy");
  return {};
}

}  // namespace duvovu
