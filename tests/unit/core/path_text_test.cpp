// Folder paths as text: lossless for Unicode, U+FFFD for what is not.
#include <gtest/gtest.h>

#include "core/path_text.hpp"
#include "core/utf8.hpp"

#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

namespace duvovu {
namespace {

constexpr const char* kFffd = "\xEF\xBF\xBD";

TEST(PathText, Utf8KeepsValidTextAndReplacesEachIllFormedSubpart) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"/home/ann/Büro/日本/🎉", "/home/ann/Büro/日本/🎉"},
      {"\xEF\xBF\xBD", kFffd},                                      // a real U+FFFD stays one
      {"a\xFF" "b", std::string("a") + kFffd + "b"},                // byte that never starts a sequence
      {"a\xC3", std::string("a") + kFffd},                          // truncated at the end
      {"\xE6\x97" "x", std::string(kFffd) + "x"},                   // truncated three-byte form: one U+FFFD
      {"\xC0\xAF", std::string(kFffd) + kFffd},                     // overlong "/"
      {"\xE0\x80\xAF", std::string(kFffd) + kFffd + kFffd},         // overlong three-byte form
      {"\xED\xA0\x80", std::string(kFffd) + kFffd + kFffd},         // encoded surrogate
      {"\xF4\x90\x80\x80", std::string(kFffd) + kFffd + kFffd + kFffd},  // above U+10FFFF
      {"\xF0\x9F\x8E", kFffd},                                      // truncated four-byte form
      {"\x80\x80", std::string(kFffd) + kFffd},                     // stray continuation bytes
      {"caf\xE9 au lait", std::string("caf") + kFffd + " au lait"},  // Latin-1 name
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(utf8::lossy(bytes), text) << testing::PrintToString(bytes);
}

TEST(PathText, Utf16EncodesPairsAndReplacesLoneSurrogates) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"C:\\Users\\Ann\\Büro", "C:\\Users\\Ann\\Büro"},
      {u"\U0001F389", "🎉"},
      {std::u16string(u"a") + char16_t(0xD83C) + u"b", std::string("a") + kFffd + "b"},  // lone high
      {std::u16string(u"a") + char16_t(0xDF89), std::string("a") + kFffd},               // lone low
      {std::u16string() + char16_t(0xDF89) + char16_t(0xD83C), std::string(kFffd) + kFffd},  // reversed pair
      {std::u16string(u"x") + char16_t(0xD83C), std::string("x") + kFffd},               // high at the end
      {std::u16string() + char16_t(0xFFFF) + char16_t(0x7FF), "\xEF\xBF\xBF\xDF\xBF"},
  };
  for (const auto& [units, text] : cases) EXPECT_EQ(utf8::from_utf16_lossy(units), text);
}

// Native paths are bytes on Linux and UTF-16 units on Windows; each system
// has its own way of naming a file that is not Unicode.
struct NativeCase {
  std::filesystem::path path;
  std::string text;
  bool unicode;
};

std::vector<NativeCase> native_cases() {
  if constexpr (std::is_same_v<std::filesystem::path::value_type, wchar_t>) {
    return {{std::wstring(L"C:\\Users\\Ann\\B\u00FCro\\\U0001F389"), "C:\\Users\\Ann\\Büro\\🎉", true},
            {std::wstring(L"C:\\Temp\\") + wchar_t(0xD83C), std::string("C:\\Temp\\") + kFffd, false}};
  } else {
    return {{std::string("/home/ann/Büro/🎉"), "/home/ann/Büro/🎉", true},
            {std::string("/tmp/\xFF"), std::string("/tmp/") + kFffd, false}};
  }
}

TEST(PathText, NativePaths) {
  for (const auto& c : native_cases()) {
    EXPECT_EQ(path_text(c.path), c.text);
    EXPECT_EQ(path_is_unicode(c.path), c.unicode) << c.text;
  }
}

// A file URL's decoded path names a drive path on Windows only; elsewhere
// "/C:/" is an ordinary folder name.
TEST(PathText, FileUrlPaths) {
  const bool windows = std::is_same_v<std::filesystem::path::value_type, wchar_t>;
  const std::pair<std::string, std::string> cases[] = {
      {"/C:/Users/Ann/Büro", windows ? "C:/Users/Ann/Büro" : "/C:/Users/Ann/Büro"},
      {"/home/ann/My Files", "/home/ann/My Files"},
  };
  for (const auto& [decoded, text] : cases) {
    const auto path = file_url_path(decoded);
    ASSERT_TRUE(path) << decoded;
    EXPECT_EQ(path_text(*path), text);
  }
}

}  // namespace
}  // namespace duvovu
