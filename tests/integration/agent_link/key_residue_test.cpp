// The storage key's text leaves no copy on the stack of the thread that
// encoded the "initialize" request line.
#include <gtest/gtest.h>

#include <random>

#include "agent/request_line.hpp"

namespace duvovu::testing {
namespace {

constexpr std::size_t kScannedStack = 256 * 1024;

// Zeroes the stack below the caller, so only what runs next can leave text there.
[[gnu::noinline]] void clear_stack_below() {
  volatile char area[kScannedStack];
  for (auto& byte : area) byte = 0;
}

// Whether `needle` lies on the stack below the caller: in the frames of the
// calls that have returned.
[[gnu::noinline, gnu::no_sanitize_address]] bool left_on_stack_below(const std::string& needle) {
  volatile char here = 0;
  const char* top = const_cast<const char*>(&here);
  const char* bottom = top - kScannedStack + 4096;
  for (const char* at = bottom; at + needle.size() < top; ++at) {
    std::size_t matched = 0;
    while (matched < needle.size() && at[matched] == needle[matched]) ++matched;
    if (matched == needle.size()) return true;
  }
  return false;
}

std::string random_key_text() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::random_device random;
  std::string text;
  for (int i = 0; i < 43; ++i) text += kAlphabet[random() % 64];
  return text + "=";
}

Json initialize_value(const std::string& key) {
  return {{"directory", "/tmp/duvovu"}, {"key", key}, {"mode", "personal"}, {"version", "0.2.0"}};
}

TEST(RequestLine, TheKeyTextLeavesNoCopyOnTheStack) {
  {
    // A first encoding binds the library calls: the dynamic loader saves the
    // registers on the stack while it does, and that is not ours to test.
    SecureLine line(128);
    Json warm_up = initialize_value(random_key_text());
    ASSERT_FALSE(encode_request_line(line, 1, "initialize", warm_up));
  }
  const std::string key = random_key_text();
  // Later members overwrite the start of a reused buffer: look for the tail.
  const std::string tail = key.substr(12, 30);
  Json value = initialize_value(key);
  SecureLine line(128);

  clear_stack_below();
  ASSERT_FALSE(encode_request_line(line, 1, "initialize", value));
  const bool left = left_on_stack_below(tail);

  EXPECT_FALSE(left);
  EXPECT_NE(line.view().find(key), std::string_view::npos);
}

}  // namespace
}  // namespace duvovu::testing
