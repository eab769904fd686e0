#include "core/json_reader.hpp"

#include <gtest/gtest.h>

#include <random>

namespace duvovu {
namespace {

// The reader must agree with nlohmann's own parser on every text both can
// judge: same verdict, same value, same number kinds.
void expect_agrees(const std::string& text) {
  auto ours = read_json(text);
  Json theirs = Json::parse(text, nullptr, false);
  ASSERT_EQ(ours.has_value(), !theirs.is_discarded()) << text;
  if (ours) {
    EXPECT_EQ(*ours, theirs) << text;
    EXPECT_EQ(ours->dump(), theirs.dump()) << text;
  }
}

TEST(JsonReader, AgreesWithTheReferenceParser) {
  for (const char* text : {
           R"({"id":7,"result":{"b":[1,-2,3.5,true,false,null],"a":"x"}})",
           "  {\"id\":1,\"result\":1}\r\n", "7", "-7", "7.0", "-0", "1e3", "1E+3", "2.5e-3", "18446744073709551615",
           "18446744073709551616", "-9223372036854775808", "-9223372036854775809", R"("\u00e9\ud83d\ude00\n\t\"\\\/")",
           "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"", "[]", "{}", "[[[]]]", R"({"a":1,"a":2})",
           // refused
           "", "\n", "hello", "[1]x", "{\"a\" 1}", "[1,]", "{\"a\":1,}", "01", "1.", ".5", "+1", "-", "1e", "nul",
           "\"unterminated", "\"raw\nline\"", R"("\x")", R"("\u12")", R"("\ud800")", R"("\udc00\ud800")",
           "\"\xff\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xe2\x82\"", "{\"a\":1}}",
           "'text'", "[1 2]"}) {
    SCOPED_TRACE(text);
    expect_agrees(text);
  }
}

TEST(JsonReader, AgreesOnRandomTextsAndTheirMutations) {
  std::mt19937 random(20261214);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::function<Json(int)> make = [&](int depth) -> Json {
    switch (depth > 3 ? pick(5) : pick(7)) {
      case 0: return nullptr;
      case 1: return pick(2) == 0;
      case 2: return static_cast<std::int64_t>(random()) - (1ll << 31);
      case 3: return std::ldexp(static_cast<double>(random()), pick(40) - 20);
      case 4: {
        std::string text;
        for (int i = pick(8); i > 0; --i) text += "a\"\\\n\x01\xc3\xa9\xe2\x82\xac"[pick(9)];
        return Json::parse(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace));
      }
      case 5: {
        Json array = Json::array();
        for (int i = pick(4); i > 0; --i) array.push_back(make(depth + 1));
        return array;
      }
      default: {
        Json object = Json::object();
        for (int i = pick(4); i > 0; --i) object[std::string(1, static_cast<char>('a' + pick(5)))] = make(depth + 1);
        return object;
      }
    }
  };
  for (int round = 0; round < 2000; ++round) {
    std::string text = make(0).dump();
    expect_agrees(text);
    if (!text.empty()) {
      text[static_cast<std::size_t>(pick(static_cast<int>(text.size())))] = "{}[]\":,\\x0\x80 "[pick(12)];
      expect_agrees(text);
    }
  }
}

// Long strings are scanned many bytes at a time, up to 64: whatever ends a plain run
// (a quotation mark, an escape, a control character, a letter outside ASCII,
// broken UTF-8) counts wherever it lies in the run.
TEST(JsonReader, FindsTheEndOfAPlainRunWhereverItLies) {
  for (const std::string special : {"\"", "\\n", "\\u00e9", "\x01", "\x1f", "\x7f", "\xc3\xa9", "\xff", "\xe2\x82"}) {
    for (std::size_t at = 0; at <= 140; ++at) {
      const std::string text = "\"" + std::string(at, 'a') + special + std::string(147 - at, 'b') + "\"";
      SCOPED_TRACE(text);
      expect_agrees(text);
    }
  }
}

TEST(JsonReader, RefusesBytesAfterTheValueEvenAfterANul) {
  // The reference parser stops at a NUL byte; a line must be one value and nothing else.
  EXPECT_FALSE(read_json(std::string("{\"id\":1}\0garbage", 17)));
}

TEST(JsonReader, RefusesNestingBeyondTheLimitInsteadOfOverflowingTheStack) {
  EXPECT_TRUE(read_json(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']')));
  EXPECT_FALSE(read_json(std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']')));
  EXPECT_FALSE(read_json(std::string(4'000'000, '[')));
}

}  // namespace
}  // namespace duvovu
