#pragma once
// Paths as text, two ways, and back from a file URL.
//
// utf8_path is exact, for handing a path on (a program's arguments, a file
// name): on Windows a path is UTF-16 and path::string() converts it through
// the ANSI code page, which loses any letter outside it (a Cyrillic user name
// on a Western system); u8string() never does.
//
// path_text is always valid UTF-8, for the agent's JSON: every path that is
// valid Unicode comes through unchanged; only what cannot be represented
// (invalid UTF-8 on Linux, unpaired UTF-16 surrogates on Windows) becomes
// U+FFFD. The per-OS halves are in path_text_{posix,windows}.cpp.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace duvovu {

inline std::string utf8_path(const std::filesystem::path& path) {
  auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The way back: the path UTF-8 text names (on Windows it may throw for text
// that is not UTF-8).
inline std::filesystem::path path_from_utf8(std::string_view text) { return std::u8string(text.begin(), text.end()); }

std::string path_text(const std::filesystem::path& path);

// True when path_text() needs no replacement.
bool path_is_unicode(const std::filesystem::path& path);

// The local path a file URL's decoded path names ("/home/ann/Büro" on Linux,
// "/C:/Users/Ann" as "C:/Users/Ann" on Windows); the bytes are UTF-8. Nothing
// when the system cannot make a path of it.
std::optional<std::filesystem::path> file_url_path(std::string decoded_path);

}  // namespace duvovu
