/*
 * Turns the manifest's text into an OfferedUpdate, stopping at the first rule it breaks. The raw
 * bytes are checked before the JSON parser sees them; then the version, notes and date come from
 * the top level, and the address and signature from whichever object serves the platform.
 */
#include "update/verify/manifest.hpp"

#include "core/json.hpp"
#include "update/verify/semver.hpp"

namespace duvovu {
namespace {

// Optional members must be texts when present.
bool read_text(const Json& object, const char* name, std::string& out, bool required) {
  // A missing optional member succeeds and leaves `out` as it was; a JSON null counts as present
  // and fails.
  auto found = object.find(name);
  if (found == object.end()) return !required;
  if (!found->is_string()) return false;
  out = found->get<std::string>();
  return true;
}

}  // namespace

Result<OfferedUpdate> parse_manifest(std::string_view json_text, std::string_view platform) {
  // The JSON library stops reading at a NUL byte and skips a byte-order mark:
  // either would let a manifest carry bytes nobody reviews.
  if (json_text.find('\0') != std::string_view::npos) return fail("manifest holds a NUL byte");
  if (json_text.starts_with("\xEF\xBB\xBF")) return fail("manifest starts with a byte-order mark");
  // With exceptions turned off, broken JSON yields a discarded value, which the object test below
  // refuses.
  Json manifest = Json::parse(json_text, nullptr, false);
  if (!manifest.is_object()) return fail("manifest is not a JSON object");
  OfferedUpdate offer;
  if (!read_text(manifest, "version", offer.version, true) || !SemanticVersion::parse(offer.version))
    return fail("manifest has no valid version");
  if (!read_text(manifest, "notes", offer.notes, false) || !read_text(manifest, "pub_date", offer.pub_date, false))
    return fail("manifest notes or date are not texts");
  // Once `platforms` exists, a top-level url and signature no longer count, even when this
  // platform has no entry.
  const Json* entry = &manifest;
  if (auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    if (!platforms->is_object()) return fail("manifest platforms is not an object");
    auto found = platforms->find(std::string(platform));
    if (found == platforms->end() || !found->is_object()) return fail("manifest offers nothing for this platform");
    entry = &*found;
  }
  if (!read_text(*entry, "url", offer.url, true) || !read_text(*entry, "signature", offer.signature, true))
    return fail("manifest entry lacks url or signature");
  return offer;
}

}  // namespace duvovu
