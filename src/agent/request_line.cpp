#include "agent/request_line.hpp"

#include <new>

#include "agent/agent_pipe.hpp"

namespace duvovu {
namespace {

// Writes the serializer's output straight into a SecureLine, and stops as soon
// as the text reaches the transfer limit so an oversize value is never copied whole.
struct RequestTooLarge {};
class SecureLineOutput final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit SecureLineOutput(SecureLine& line) : line_(line) {}
  void write_character(char c) override { write_characters(&c, 1); }
  void write_characters(const char* s, std::size_t length) override {
    if (line_.size() + length >= kTransferLimit) throw RequestTooLarge{};
    line_.append(s, length);
  }

 private:
  SecureLine& line_;
};

// The serializer passes every string and number through buffers inside
// itself (the key text among them), so it lives in storage that is wiped
// once it is gone.
class WipedSerializer {
  using Serializer = nlohmann::detail::serializer<Json>;

 public:
  explicit WipedSerializer(SecureLine& line) {
    new (storage_) Serializer(std::make_shared<SecureLineOutput>(line), ' ', nlohmann::json::error_handler_t::strict);
  }
  WipedSerializer(const WipedSerializer&) = delete;
  WipedSerializer& operator=(const WipedSerializer&) = delete;
  ~WipedSerializer() {
    get().~Serializer();
    wipe(storage_, sizeof storage_);
  }
  Serializer& get() { return *std::launder(reinterpret_cast<Serializer*>(storage_)); }

 private:
  alignas(Serializer) unsigned char storage_[sizeof(Serializer)];
};

}  // namespace

std::optional<const char*> encode_request_line(SecureLine& line, std::uint64_t number, std::string_view method,
                                               Json& value) {
  Json request = Json::object();
  request["id"] = number;
  request["method"] = std::string(method);
  request["value"] = std::move(value);
  std::optional<const char*> failure;
  try {
    WipedSerializer serializer(line);
    serializer.get().dump(request, false, false, 0);
  } catch (const RequestTooLarge&) {
    failure = text::kRequestTooLarge;
  } catch (const nlohmann::json::exception&) {
    failure = text::kInvalidRequest;
  }
  // The key text lives on in the value; it is needed nowhere now that the
  // line holds it.
  auto& encoded = request["value"];
  if (method == "initialize" && encoded.is_object()) {
    auto key = encoded.find("key");
    if (key != encoded.end() && key->is_string()) wipe(key->get_ref<std::string&>());
  }
  return failure;
}

}  // namespace duvovu
