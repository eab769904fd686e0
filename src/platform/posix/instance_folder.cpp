#include "platform/posix/instance_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/posix/config_home.hpp"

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
  if (create) {
    std::error_code ignored;
    std::filesystem::create_directories(path->parent_path(), ignored);
    // Made by us with 0700 (a umask only takes bits away), or already there
    // and checked below.
    if (::mkdir(path->c_str(), 0700) != 0 && errno != EEXIST) {
      return fail("the folder " + path->string() + " cannot be made");
    }
  }
  const int fd = ::open(path->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT && !create) return fail("the folder " + path->string() + " does not exist");
    return fail("the folder " + path->string() + " must be a private folder of yours (mode 0700)");
  }
  InstanceFolder folder(fd, *path);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
    return fail("the folder " + path->string() + " must be a private folder of yours (mode 0700)");
  }
  return folder;
}

}  // namespace duvovu::platform::posix
