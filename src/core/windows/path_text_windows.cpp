#include "core/path_text.hpp"

#include "core/utf8.hpp"

namespace duvovu {
namespace {

// A path is UTF-16 units (wchar_t is 16 bits wide here).
std::u16string_view units(const std::filesystem::path& path) {
  const std::wstring& native = path.native();
  return {reinterpret_cast<const char16_t*>(native.data()), native.size()};
}

}  // namespace

std::string path_text(const std::filesystem::path& path) { return utf8::from_utf16_lossy(units(path)); }

bool path_is_unicode(const std::filesystem::path& path) { return utf8::is_valid_utf16(units(path)); }

std::optional<std::filesystem::path> file_url_path(std::string decoded_path) {
  // "/C:/Users/..." names the drive path "C:/Users/...".
  if (decoded_path.size() >= 3 && decoded_path[0] == '/' && decoded_path[2] == ':') decoded_path.erase(0, 1);
  try {
    return path_from_utf8(decoded_path);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace duvovu
