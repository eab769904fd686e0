#pragma once
// Where a user's desktop host keeps its instance lock and hand-over socket:
// "<config folder>/<identifier>.instance", beside the storage folder the lock
// protects. Every session of the user that would share that storage meets
// here, whatever its runtime folder. The folder must be a directory of ours
// with no access for anyone else, or it is refused: anyone who could have
// put files in it could also have put a socket there that answers for us.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"

namespace duvovu::platform::posix {

struct InstanceFolder {
  int fd = -1;  // the folder, opened; the lock and socket are reached through it
  std::filesystem::path path;

  InstanceFolder() = default;
  InstanceFolder(int fd, std::filesystem::path path) : fd(fd), path(std::move(path)) {}
  InstanceFolder(InstanceFolder&& other) noexcept : fd(std::exchange(other.fd, -1)), path(std::move(other.path)) {}
  InstanceFolder& operator=(InstanceFolder&&) = delete;
  ~InstanceFolder();

  // A path to `name` in the folder that stays short whatever the folder's
  // own path (socket addresses hold at most 107 bytes).
  std::string entry(std::string_view name) const;
};

// The folder's path for `identifier`, or nothing when the user has no config folder.
Result<std::filesystem::path> instance_folder_path(std::string_view identifier);

// Opens the folder, making it (and the config folder) first when `create`;
// refuses one that is not a private directory of ours.
Result<InstanceFolder> open_instance_folder(std::string_view identifier, bool create);

}  // namespace duvovu::platform::posix
