// The release manifest and the minisign files it carries. The same input is
// read as a manifest, as a signature file and as a public key setting; what
// each accepts must be what nlohmann and the base64 standard agree on:
// a manifest is a JSON object with nothing after a NUL byte and no byte-order
// mark, and every base64 text accepted is ASCII and exactly the encoding of
// the bytes it gave (so no two texts stand for the same signature).
#include <algorithm>

#include "core/base64.hpp"
#include "core/json.hpp"
#include "fuzz_input.hpp"
#include "update/verify/manifest.hpp"
#include "update/verify/minisign.hpp"
#include "update/verify/semver.hpp"

namespace {

using namespace duvovu;

void check_base64(std::string_view text) {
  const auto bytes = decode_base64(text);
  if (!bytes) return;
  if (std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) > 0x7F; }))
    fuzz::broken("base64 with bytes above ASCII decoded");
  if (encode_base64(*bytes) != text) fuzz::broken("base64 text is not the one encoding of its bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);

  if (const auto offer = parse_manifest(text, kPlatformKey)) {
    if (text.find('\0') != std::string_view::npos) fuzz::broken("a manifest holding a NUL byte was accepted");
    if (text.starts_with("\xEF\xBB\xBF")) fuzz::broken("a manifest with a byte-order mark was accepted");
    if (!Json::parse(text, nullptr, false).is_object()) fuzz::broken("a manifest nlohmann cannot read was accepted");
    if (!SemanticVersion::parse(offer->version)) fuzz::broken("a manifest without a semantic version was accepted");
    check_base64(offer->signature);
    if (auto file = decode_base64(offer->signature))
      (void)MinisignSignature::parse({reinterpret_cast<const char*>(file->data()), file->size()});
  }

  check_base64(text);
  if (const auto signature = MinisignSignature::parse(text)) {
    if (signature->trusted_comment.find('\n') != std::string::npos) fuzz::broken("trusted comment spans lines");
    const auto version = names_version(signature->trusted_comment, "0.3.0");
    if (version && signature->trusted_comment.find("version:0.3.0") == std::string::npos)
      fuzz::broken("a comment without the version token named it");
  }
  (void)MinisignPublicKey::from_setting(text);
  return 0;
}
