#include "gateway/path_text.hpp"

#include "core/utf8.hpp"

namespace duvovu {

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 0;
    if (const std::size_t length = utf8::sequence_length(bytes.substr(i), bad); length != 0) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out += utf8::kReplacement;
      i += bad;
    }
  }
  return out;
}

std::string utf16_lossy(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (utf8::is_high_surrogate(unit) && i + 1 < units.size() && utf8::is_low_surrogate(units[i + 1])) {
      utf8::append(out, utf8::combine_surrogates(unit, units[i + 1]));
      ++i;
    } else if (utf8::is_surrogate(unit)) {
      out += utf8::kReplacement;
    } else {
      utf8::append(out, unit);
    }
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::wstring& native = path.native();
  return utf16_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
#else
  return utf8_lossy(path.native());
#endif
}

bool path_is_unicode(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::wstring& units = path.native();
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto unit = static_cast<char16_t>(units[i]);
    if (utf8::is_high_surrogate(unit) && i + 1 < units.size() &&
        utf8::is_low_surrogate(static_cast<char16_t>(units[i + 1]))) {
      ++i;
    } else if (utf8::is_surrogate(unit)) {
      return false;
    }
  }
  return true;
#else
  return utf8_lossy(path.native()) == path.native();
#endif
}

}  // namespace duvovu
