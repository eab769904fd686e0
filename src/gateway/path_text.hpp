#pragma once
// Folder paths as text for the agent. Every path that is valid Unicode comes
// through unchanged; only what cannot be represented (invalid UTF-8 on Linux,
// unpaired UTF-16 surrogates on Windows) becomes U+FFFD.
#include <filesystem>
#include <string>
#include <string_view>

namespace duvovu {

// Each maximal ill-formed subpart becomes one U+FFFD, as browsers and most
// runtimes decode, so a stray byte costs one replacement character.
std::string utf8_lossy(std::string_view bytes);

// Each unpaired surrogate becomes U+FFFD; everything else is encoded as UTF-8.
std::string utf16_lossy(std::u16string_view units);

// The path in the platform's native form, converted with the rule above.
std::string path_text(const std::filesystem::path& path);

// True when the path converts without any replacement.
bool path_is_unicode(const std::filesystem::path& path);

}  // namespace duvovu
