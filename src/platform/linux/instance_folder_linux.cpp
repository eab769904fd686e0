#include "platform/linux/instance_folder_linux.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/linux/config_home_linux.hpp"

namespace duvovu::platform::posix {

InstanceFolder::~InstanceFolder() {
  if (fd >= 0) ::close(fd);
}

std::string InstanceFolder::entry(std::string_view name) const {
  return "/proc/self/fd/" + std::to_string(fd) + "/" + std::string(name);
}

Result<std::filesystem::path> instance_folder_path(std::string_view identifier) {
  auto config = config_home();
  if (!config) return fail("your config folder cannot be found");
  return *config / (std::string(identifier) + ".instance");
}

Result<InstanceFolder> open_instance_folder(std::string_view identifier, bool create) {
  auto path = instance_folder_path(identifier);
  if (!path) return fail(path.error());
  const auto parent = path->parent_path();
  const std::string private_folder = "the folder " + path->string() + " must be a private folder of yours (mode 0700)";
  if (create) {
    // A config folder made here is private, as the base directory rules ask.
    std::error_code ignored;
    std::filesystem::create_directories(parent.parent_path(), ignored);
    ::mkdir(parent.c_str(), 0700);
  }
  // Whoever may write in the config folder could rename the instance folder
  // away and let a second host start on the same storage; it is checked, and
  // the instance folder is reached through it, so the two cannot differ.
  const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0 && errno == ENOENT && !create) return fail("the folder " + path->string() + " does not exist");
  InstanceFolder config(parent_fd, parent);
  struct stat info {};
  if (parent_fd < 0 || ::fstat(parent_fd, &info) != 0 || info.st_uid != ::getuid() ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return fail("the folder " + parent.string() + " must be yours and writable only by you");
  }
  const std::string name = path->filename().string();
  // Made by us with 0700 (a umask only takes bits away), or already there
  // and checked below.
  if (create && ::mkdirat(parent_fd, name.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("the folder " + path->string() + " cannot be made");
  }
  const int fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT && !create) return fail("the folder " + path->string() + " does not exist");
    return fail(private_folder);
  }
  InstanceFolder folder(fd, *path);
  if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
    return fail(private_folder);
  }
  return folder;
}

}  // namespace duvovu::platform::posix
