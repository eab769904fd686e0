#include "core/json_reader.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/utf8.hpp"

namespace duvovu {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  bool read_document(Json& out) {
    skip_space();
    if (!read_value(out, 0)) return false;
    skip_space();
    return at_ == end_;
  }

 private:
  void skip_space() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }

  bool take(char expected) {
    if (at_ == end_ || *at_ != expected) return false;
    ++at_;
    return true;
  }

  bool take_word(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::memcmp(at_, word.data(), word.size()) != 0)
      return false;
    at_ += word.size();
    return true;
  }

  bool read_value(Json& out, int depth) {
    if (at_ == end_) return false;
    switch (*at_) {
      case '{':
        return read_object(out, depth + 1);
      case '[':
        return read_array(out, depth + 1);
      case '"': {
        std::string text;
        if (!read_string(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't':
        out = true;
        return take_word("true");
      case 'f':
        out = false;
        return take_word("false");
      case 'n':
        out = nullptr;
        return take_word("null");
      default:
        return read_number(out);
    }
  }

  bool read_object(Json& out, int depth) {
    if (depth > kMaxJsonDepth) return false;
    ++at_;
    out = Json::object();
    skip_space();
    if (take('}')) return true;
    for (;;) {
      std::string name;
      skip_space();
      if (at_ == end_ || *at_ != '"' || !read_string(name)) return false;
      skip_space();
      if (!take(':')) return false;
      skip_space();
      Json member;
      if (!read_value(member, depth)) return false;
      out[std::move(name)] = std::move(member);  // a repeated name keeps its last value
      skip_space();
      if (take('}')) return true;
      if (!take(',')) return false;
    }
  }

  bool read_array(Json& out, int depth) {
    if (depth > kMaxJsonDepth) return false;
    ++at_;
    out = Json::array();
    skip_space();
    if (take(']')) return true;
    for (;;) {
      skip_space();
      Json element;
      if (!read_value(element, depth)) return false;
      out.push_back(std::move(element));
      skip_space();
      if (take(']')) return true;
      if (!take(',')) return false;
    }
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool read_hex4(std::uint32_t& unit) {
    if (end_ - at_ < 4) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      int digit = hex_digit(*at_++);
      if (digit < 0) return false;
      unit = unit << 4 | static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  bool read_escape(std::string& out) {
    if (at_ == end_) return false;
    switch (*at_++) {
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case '/': out.push_back('/'); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': {
        std::uint32_t code;
        if (!read_hex4(code)) return false;
        if (utf8::is_low_surrogate(code)) return false;  // a low surrogate cannot come first
        if (utf8::is_high_surrogate(code)) {
          std::uint32_t low;
          if (!take('\\') || !take('u') || !read_hex4(low) || !utf8::is_low_surrogate(low)) return false;
          code = utf8::combine_surrogates(code, low);
        }
        utf8::append(out, code);
        return true;
      }
      default:
        return false;
    }
  }

  // Moves past the bytes a string copies as they are: ASCII other than the
  // quotation mark, the backslash and control characters. Sixty-four, then
  // sixteen bytes at a time where the processor has SSE2 (every x86-64 one),
  // else eight.
  void skip_plain_ascii() {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    // As signed bytes, those of 0x80 and above lie below the space as well.
    const auto special = [&](const char* at) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                          _mm_cmplt_epi8(bytes, space));
    };
    // Sixty-four bytes a step while none of them stops the run.
    while (end_ - at_ >= 64) {
      const __m128i any = _mm_or_si128(_mm_or_si128(special(at_), special(at_ + 16)),
                                       _mm_or_si128(special(at_ + 32), special(at_ + 48)));
      if (_mm_movemask_epi8(any) != 0) break;
      at_ += 64;
    }
    while (end_ - at_ >= 16) {
      if (const int found = _mm_movemask_epi8(special(at_)); found != 0) {
        at_ += __builtin_ctz(static_cast<unsigned>(found));
        return;
      }
      at_ += 16;
    }
#endif
    while (end_ - at_ >= 8 && special_bytes(at_) == 0) at_ += 8;
  }

  // Non-zero when one of the eight bytes at `at` is not plain ASCII text.
  static std::uint64_t special_bytes(const char* at) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    const auto has_zero_byte = [](std::uint64_t word) { return (word - kOnes) & ~word & kHighBits; };
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    return has_zero_byte(word ^ (kOnes * '"')) | has_zero_byte(word ^ (kOnes * '\\')) |
           ((word - kOnes * 0x20) & ~word & kHighBits) | (word & kHighBits);
  }

  bool read_string(std::string& out) {
    ++at_;  // opening quotation mark
    for (;;) {
      // Copy the longest run of plain bytes in one go, found eight bytes at a time.
      const char* run = at_;
      skip_plain_ascii();
      while (at_ != end_) {
        const auto byte = static_cast<unsigned char>(*at_);
        if (byte == '"' || byte == '\\' || byte < 0x20) break;
        if (byte < 0x80) {
          ++at_;
          continue;
        }
        const std::size_t length = utf8::sequence_length(std::string_view(at_, static_cast<std::size_t>(end_ - at_)));
        if (length == 0) return false;
        at_ += length;
      }
      out.append(run, static_cast<std::size_t>(at_ - run));
      if (at_ == end_) return false;
      const char c = *at_++;
      if (c == '"') return true;
      if (c != '\\' || !read_escape(out)) return false;  // a raw control character is not allowed
    }
  }

  bool read_number(Json& out) {
    const char* start = at_;
    const bool negative = take('-');
    if (at_ == end_) return false;
    if (*at_ == '0') {
      ++at_;
    } else if (*at_ >= '1' && *at_ <= '9') {
      while (at_ != end_ && *at_ >= '0' && *at_ <= '9') ++at_;
    } else {
      return false;
    }
    bool integral = true;
    if (at_ != end_ && *at_ == '.') {
      integral = false;
      ++at_;
      if (at_ == end_ || *at_ < '0' || *at_ > '9') return false;
      while (at_ != end_ && *at_ >= '0' && *at_ <= '9') ++at_;
    }
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
      integral = false;
      ++at_;
      if (at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
      if (at_ == end_ || *at_ < '0' || *at_ > '9') return false;
      while (at_ != end_ && *at_ >= '0' && *at_ <= '9') ++at_;
    }
    if (integral) {
      if (negative) {
        std::int64_t value;
        if (std::from_chars(start, at_, value).ec == std::errc()) {
          out = value;
          return true;
        }
      } else {
        std::uint64_t value;
        if (std::from_chars(start, at_, value).ec == std::errc()) {
          out = value;
          return true;
        }
      }
      // Too large for an integer: read it as a floating-point number, as JSON readers commonly do.
    }
    double value;
    auto [end, error] = std::from_chars(start, at_, value);
    if (end != at_ || (error != std::errc() && error != std::errc::result_out_of_range)) return false;
    if (error == std::errc::result_out_of_range) return false;
    out = value;
    return true;
  }

  const char* at_;
  const char* end_;
};

}  // namespace

std::optional<Json> read_json(std::string_view text) {
  Json value;
  if (!Reader(text).read_document(value)) return std::nullopt;
  return value;
}

}  // namespace duvovu
