#include "agent/request_line.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "agent/agent_pipe.hpp"
#include "core/json_reader.hpp"
#include "core/utf8.hpp"

namespace duvovu {
namespace {

// Writes compact JSON straight into the line, laid out as the JSON library
// lays it out: members in the object's order, no spaces, "/" and non-ASCII
// text as they are, controls as \u escapes. Strings go over in runs from
// their own storage, so no copy of a string's text is made on the way. It
// stops as soon as the text reaches the transfer limit, so an oversize value
// is never copied whole.
class LineWriter {
 public:
  explicit LineWriter(SecureLine& line) : line_(line) {}

  // The text to report once a write returned false.
  const char* failure() const { return failure_; }

  bool value(const Json& value, int depth) {
    switch (value.type()) {
      case Json::value_t::object:
        return object(value, depth + 1);
      case Json::value_t::array:
        return array(value, depth + 1);
      case Json::value_t::string:
        return string(value.get_ref<const std::string&>());
      case Json::value_t::boolean:
        return value.get<bool>() ? put("true") : put("false");
      case Json::value_t::number_integer:
        return integer(value.get<std::int64_t>());
      case Json::value_t::number_unsigned:
        return integer(value.get<std::uint64_t>());
      case Json::value_t::number_float:
        return floating(value.get<double>());
      case Json::value_t::null:
        return put("null");
      case Json::value_t::binary:
      case Json::value_t::discarded:
        break;
    }
    return refuse(text::kInvalidRequest);
  }

  bool string(std::string_view text) {
    if (!put("\"")) return false;
    std::size_t run = 0;  // start of the bytes not written yet
    std::size_t at = 0;
    while (at < text.size()) {
      const auto byte = static_cast<unsigned char>(text[at]);
      if (byte >= 0x80) {
        const std::size_t length = utf8::sequence_length(text.substr(at));
        if (length == 0) return refuse(text::kInvalidRequest);
        at += length;
        continue;
      }
      if (byte >= 0x20 && byte != '"' && byte != '\\') {
        ++at;
        continue;
      }
      if (!put(text.substr(run, at - run)) || !escape(byte)) return false;
      run = ++at;
    }
    return put(text.substr(run)) && put("\"");
  }

  bool put(std::string_view text) {
    // The line feed still follows, and the whole line must stay within the limit.
    if (line_.size() + text.size() >= kTransferLimit) return refuse(text::kRequestTooLarge);
    line_.append(text.data(), text.size());
    return true;
  }

  template <class Integer>
  bool integer(Integer number) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    return put({digits, static_cast<std::size_t>(end - digits)});
  }

 private:
  bool object(const Json& value, int depth) {
    if (depth > kMaxJsonDepth) return refuse(text::kInvalidRequest);
    if (!put("{")) return false;
    bool first = true;
    for (auto member = value.begin(); member != value.end(); ++member) {
      if (!first && !put(",")) return false;
      first = false;
      if (!string(member.key()) || !put(":") || !this->value(member.value(), depth)) return false;
    }
    return put("}");
  }

  bool array(const Json& value, int depth) {
    if (depth > kMaxJsonDepth) return refuse(text::kInvalidRequest);
    if (!put("[")) return false;
    bool first = true;
    for (const auto& element : value) {
      if (!first && !put(",")) return false;
      first = false;
      if (!this->value(element, depth)) return false;
    }
    return put("]");
  }

  bool escape(unsigned char byte) {
    switch (byte) {
      case '"':
        return put("\\\"");
      case '\\':
        return put("\\\\");
      case '\b':
        return put("\\b");
      case '\f':
        return put("\\f");
      case '\n':
        return put("\\n");
      case '\r':
        return put("\\r");
      case '\t':
        return put("\\t");
      default:
        break;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    const char escaped[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
    return put({escaped, sizeof escaped});
  }

  // Shortest text that reads back as the same double; fixed notation from
  // 1e-4 up to 1e15, exponent notation (at least two exponent digits) outside.
  bool floating(double number) {
    if (!std::isfinite(number)) return put("null");
    std::string_view sign = std::signbit(number) ? "-" : "";
    if (number == 0) return put(sign) && put("0.0");

    char scientific[32];  // d[.ddd]e±dd
    auto end = std::to_chars(scientific, scientific + sizeof scientific, std::fabs(number),
                             std::chars_format::scientific).ptr;
    const std::string_view text(scientific, static_cast<std::size_t>(end - scientific));
    const std::size_t e = text.find('e');
    std::string digits(1, text[0]);
    if (e > 1) digits.append(text.substr(2, e - 2));
    const int k = static_cast<int>(digits.size());
    int exponent10 = 0;
    std::from_chars(text.data() + e + 2, text.data() + text.size(), exponent10);
    if (text[e + 1] == '-') exponent10 = -exponent10;
    const int n = exponent10 + 1;  // where the decimal point goes

    std::string out(sign);
    if (k <= n && n <= kFixedUpTo) {
      out += digits;
      out.append(static_cast<std::size_t>(n - k), '0');
      out += ".0";
    } else if (0 < n && n <= kFixedUpTo) {
      out += digits.substr(0, static_cast<std::size_t>(n));
      out += '.';
      out += digits.substr(static_cast<std::size_t>(n));
    } else if (kFixedFrom < n && n <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-n), '0');
      out += digits;
    } else {
      out += digits[0];
      if (k > 1) out += '.' + digits.substr(1);
      const int exponent = n - 1;
      out += exponent < 0 ? "e-" : "e+";
      const int magnitude = std::abs(exponent);
      if (magnitude < 10) out += '0';
      out += std::to_string(magnitude);
    }
    return put(out);
  }
  static constexpr int kFixedFrom = -4;
  static constexpr int kFixedUpTo = 15;

  bool refuse(const char* text) {
    failure_ = text;
    return false;
  }

  SecureLine& line_;
  const char* failure_ = nullptr;
};

}  // namespace

std::optional<const char*> encode_request_line(SecureLine& line, std::uint64_t number, std::string_view method,
                                               Json& value) {
  Json taken = std::move(value);
  LineWriter writer(line);
  const bool written = writer.put("{\"id\":") && writer.integer(number) && writer.put(",\"method\":") &&
                       writer.string(method) && writer.put(",\"value\":") && writer.value(taken, 0) &&
                       writer.put("}");
  // The key text lives on in the value; it is needed nowhere now that the
  // line holds it.
  if (method == "initialize" && taken.is_object()) {
    auto key = taken.find("key");
    if (key != taken.end() && key->is_string()) wipe(key->get_ref<std::string&>());
  }
  if (written) return std::nullopt;
  return writer.failure();
}

}  // namespace duvovu
