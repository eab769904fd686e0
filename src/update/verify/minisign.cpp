/*
 * Reads minisign public keys and signature files and checks a release against them. Both parsers
 * split the text into lines, decode the base64 ones and require exact lengths before cutting
 * fields out at fixed offsets. The verification then goes from the algorithm and key id to the
 * file's signature, the trusted comment's signature and last the version that comment names. It
 * works on a finished BLAKE2b digest, so the installer's bytes are not needed here.
 */
#include "update/verify/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "core/base64.hpp"

namespace duvovu {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Splits at line feeds, dropping a carriage return before each; a final line
// feed does not start another line.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, so the caller's buffer must outlive them. "a\r\nb\n" gives "a"
  // and "b".
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& target, const std::vector<std::uint8_t>& source, std::size_t offset) {
  // Does no bounds check: callers must first have made sure that `source` holds at least `offset`
  // + N bytes.
  std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(offset), N, target.begin());
}

}  // namespace

Result<MinisignPublicKey> MinisignPublicKey::from_setting(std::string_view setting) {
  auto file = decode_base64(setting);
  if (!file) return fail("public key setting is not base64");
  auto lines = lines_of({reinterpret_cast<const char*>(file->data()), file->size()});
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) return fail("not a minisign public key file");
  auto raw = decode_base64(lines[1]);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key, hence the offsets 2 and 10 below.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return fail("not an Ed25519 public key");
  MinisignPublicKey key;
  copy_into(key.key_id, *raw, 2);
  copy_into(key.key, *raw, 10);
  return key;
}

Result<MinisignSignature> MinisignSignature::parse(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return fail("not a minisign signature file");
  auto raw = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature; the global signature is 64 bytes
  // alone.
  if (!raw || raw->size() != 74 || !global || global->size() != 64) return fail("malformed minisign signature");
  MinisignSignature signature;
  copy_into(signature.algorithm, *raw, 0);
  copy_into(signature.key_id, *raw, 2);
  copy_into(signature.signature, *raw, 10);
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_into(signature.global_signature, *global, 0);
  return signature;
}

bool names_version(std::string_view trusted_comment, std::string_view version) {
  constexpr std::string_view kSpace = " \t";
  while (!trusted_comment.empty()) {
    auto start = trusted_comment.find_first_not_of(kSpace);
    if (start == std::string_view::npos) break;
    trusted_comment.remove_prefix(start);
    auto token = trusted_comment.substr(0, trusted_comment.find_first_of(kSpace));
    // 8 is the length of "version:". Comparing the whole rest of the token keeps "version:1.2.30"
    // from passing for 1.2.3.
    if (token.starts_with("version:") && token.substr(8) == version) return true;
    trusted_comment.remove_prefix(token.size());
  }
  return false;
}

Status verify_release_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                                const Blake2b512& prehash, std::string_view version) {
  // The legacy "Ed" form signs the raw file; only the prehashed form is accepted.
  if (signature.algorithm[0] != 'E' || signature.algorithm[1] != 'D') return fail("not a prehashed signature");
  if (signature.key_id != key.key_id) return fail("signed with another key");
  if (crypto_sign_verify_detached(signature.signature.data(), prehash.data(), prehash.size(), key.key.data()) != 0)
    return fail("signature does not match the file");
  // The global signature covers the 64 signature bytes followed directly by the comment's text,
  // without its "trusted comment: " prefix. This ties the comment to this one file signature, so
  // it must hold before the version in the comment means anything.
  std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0)
    return fail("trusted comment was altered");
  if (!names_version(signature.trusted_comment, version)) return fail("signed for another version");
  return {};
}

}  // namespace duvovu
