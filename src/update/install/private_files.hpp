#pragma once
// Private temporary folders for installer copies: created fresh and readable
// only by this user, written once, and removed with everything inside unless
// the installer started from there needs them.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/result.hpp"

namespace duvovu {

class PrivateDirectory {
 public:
  // A new folder under `root` (empty: the system's temporary folder).
  static Result<PrivateDirectory> create(const std::filesystem::path& root);

  PrivateDirectory(PrivateDirectory&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  PrivateDirectory& operator=(PrivateDirectory&&) = delete;
  ~PrivateDirectory() { remove(); }

  const std::filesystem::path& path() const { return path_; }
  // Removes the folder now, ignoring any failure.
  void remove() noexcept {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
  }
  // Leaves the folder in place for good.
  void keep() noexcept { path_.clear(); }

 private:
  explicit PrivateDirectory(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Writes a new file (never an existing one) readable only by this user;
// `executable` adds the owner's execute permission.
Status write_private_file(const std::filesystem::path& file, std::span<const std::uint8_t> bytes, bool executable);

// The name the installer copy gets: "installer", plus the artifact's own
// extension when it is a plain one ("installer.msi", "installer.exe"), since
// Windows and the signature tools tell installer kinds apart by it.
inline std::string installer_file_name(std::string_view artifact_name) {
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
