#include "core/path_text.hpp"

#include "core/utf8.hpp"

namespace duvovu {

// A path is bytes, by convention UTF-8.

std::string path_text(const std::filesystem::path& path) { return utf8::lossy(path.native()); }

bool path_is_unicode(const std::filesystem::path& path) { return utf8::lossy(path.native()) == path.native(); }

std::optional<std::filesystem::path> file_url_path(std::string decoded_path) {
  return std::filesystem::path(std::move(decoded_path));
}

}  // namespace duvovu
