// The request line as the agent reads it: the same text the JSON library's
// compact dump writes for the request (save for doubles the library writes
// with more digits than they need: the same value, in fewer), refusals with
// their fixed texts, and a line that would pass the transfer limit stopped
// before it gets there.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "agent/agent_pipe.hpp"
#include "agent/request_line.hpp"
#include "core/json_reader.hpp"

namespace duvovu::testing {
namespace {

// Holds the request line encoder to the JSON library's compact dump, byte for byte, and then
// checks what it refuses: invalid UTF-8, excess depth and excess length. The helpers encode and
// dumped build the same request around the number 7, so their texts can be compared directly. The
// last test calls the encoder itself, because it also needs the size of the line left behind after
// a refusal.
struct Encoded {
  std::optional<std::string> failure;  // the text, not where it is kept
  std::string text;
};

Encoded encode(std::string_view method, Json value) {
  SecureLine line(128);
  auto failure = encode_request_line(line, 7, method, value);
  // The view points into the local line, so the text is copied before the line goes away.
  return {failure ? std::optional<std::string>(*failure) : std::nullopt, std::string(line.view())};
}

std::string dumped(std::string_view method, const Json& value) {
  return Json{{"id", 7}, {"method", method}, {"value", value}}.dump();
}

Json parsed(std::string_view text) {
  auto value = read_json(text);
  if (!value) throw std::invalid_argument(std::string(text));
  return *value;
}

std::string controls() {
  std::string text;
  // Starting at zero puts a NUL byte in the text, so it is built character by character. The
  // result holds 32 control characters and the delete character, 33 in all.
  for (char c = 0; c < 0x20; ++c) text += c;
  return text + "\x7f";
}

// A depth of 3 gives [[[]]]. The text goes through read_json, so parsed throws if the reader does
// not accept that depth.
Json nested_arrays(int depth) {
  return parsed(std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'));
}

TEST(RequestLine, WritesWhatTheLibraryDumpWrites) {
  const Json values[] = {
      nullptr,
      true,
      false,
      0,
      -1,
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::uint64_t>::max(),
      0.5,
      -0.0,
      1.0,
      0.1,
      -1234.5678,
      3.141592653589793,
      1e-4,
      1e-5,
      123456789012345.0,
      1e15,
      2.5e-300,
      5e-324,
      1.7976931348623157e308,
      1e100,
      std::nan(""),
      std::numeric_limits<double>::infinity(),
      "",
      "plain text",
      "quote \" backslash \\ slash /",
      controls(),
      "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xef\xbf\xbf \xf4\x8f\xbf\xbf",
      parsed(R"("\ud83d\ude00 and \u00e9 and \u0000")"),
      parsed(R"({"b":[1,{"z":null,"a":"x"}],"a":{},"\n key":[]})"),
      Json::array(),
      Json::object(),
      {{"directory", "/tmp/duvovu"}, {"key", "AAAA+/=="}, {"mode", "personal"}},
      nested_arrays(kMaxJsonDepth),
      parsed(std::string(kMaxJsonDepth - 1, '[') + "{\"deep\":true}" + std::string(kMaxJsonDepth - 1, ']')),
  };
  for (const auto& value : values) {
    // The last name holds quotes and a tab, so the method has to be escaped just as the value is.
    for (std::string_view method : {"status", "initialize", "odd \"method\"\t"}) {
      const auto encoded = encode(method, value);
      EXPECT_FALSE(encoded.failure) << value.dump();
      EXPECT_EQ(encoded.text, dumped(method, value)) << value.dump();
    }
  }
}

// The library's dump is not always the shortest text of a double; the line's is.
TEST(RequestLine, WritesADoubleTheLibraryWritesLongerInItsFewestDigits) {
  const struct {
    double value;
    const char* dumped;   // what the library writes
    const char* written;  // what the line writes
  } cases[] = {
      {1e23, "9.999999999999999e+22", "1e+23"},
      {8.41e21, "8.409999999999999e+21", "8.41e+21"},
      {-2.5229237582082789e-228, "-2.5229237582082789e-228", "-2.522923758208279e-228"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Json(c.value).dump(), c.dumped);
    const auto encoded = encode("status", c.value);
    EXPECT_EQ(encoded.text, std::string(R"({"id":7,"method":"status","value":)") + c.written + "}");
    const double read_back = Json::parse(encoded.text)["value"].get<double>();
    EXPECT_EQ(std::memcmp(&read_back, &c.value, sizeof read_back), 0) << c.written << " reads back as another double";
  }
}

TEST(RequestLine, RefusesWhatTheAgentCouldNotRead) {
  struct Case {
    const char* name;
    Json value;
  };
  const Case cases[] = {
      {"stray byte", "\xff"},
      {"lone surrogate", "\xed\xa0\x80"},
      {"overlong slash", "\xc0\xaf"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80"},
      {"cut short", "ok \xe6\x97"},
      {"in a member name", {{"\xfe", 1}}},
      {"deep inside", {{"list", {1, "fine", "\x80"}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode("status", c.value).failure, text::kInvalidRequest) << c.name;
    // The library refuses the same strings by throwing, which keeps this table in step with the
    // dump used as the measure above.
    EXPECT_THROW(dumped("status", c.value), Json::type_error) << c.name;
  }
  EXPECT_EQ(encode("\xff", nullptr).failure, text::kInvalidRequest);

  Json deeper = Json::array();
  // The extra array makes the value one level deeper than the deepest one accepted above. It stays
  // out of the table because the dump would write it without throwing.
  deeper.push_back(nested_arrays(kMaxJsonDepth));
  EXPECT_EQ(encode("status", std::move(deeper)).failure, text::kInvalidRequest);
}

TEST(RequestLine, StopsBeforeTheTransferLimit) {
  // {"id":7,"method":"status","value":"…"} and the line feed after it.
  const std::size_t framing = dumped("status", "").size() + 1;
  // The framing is 37 bytes of JSON and one line feed, 38 together, so this value brings the whole
  // line to exactly the limit.
  const std::string fits(kTransferLimit - framing, 'x');
  EXPECT_FALSE(encode("status", fits).failure);

  for (std::size_t size : {fits.size() + 1, 3 * kTransferLimit}) {
    SecureLine line(128);
    Json value = std::string(size, 'x');
    auto failure = encode_request_line(line, 7, "status", value);
    ASSERT_TRUE(failure);
    EXPECT_STREQ(*failure, text::kRequestTooLarge);
    // Even for a value three times the limit the line must stay short of it, so the encoder has to
    // stop while writing and not measure a finished line.
    EXPECT_LT(line.size(), kTransferLimit);
  }
}

}  // namespace
}  // namespace duvovu::testing
