#pragma once
// Minisign release signatures, checked with libsodium.
//
// We accept only prehashed signatures ("ED": Ed25519 over the BLAKE2b-512 of
// the file), whose key id matches the public key, whose global signature
// covers the trusted comment, and whose trusted comment names the version
// being installed as the exact token "version:<version>".
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace duvovu {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};

  // `setting` is the base64 of a whole public key file: an untrusted comment
  // line, then the base64 key line.
  static Result<MinisignPublicKey> from_setting(std::string_view setting);
};

struct MinisignSignature {
  std::array<std::uint8_t, 2> algorithm{};
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};

  // Parses the text of a .minisig file (four lines).
  static Result<MinisignSignature> parse(std::string_view file_text);
};

using Blake2b512 = std::array<std::uint8_t, 64>;

// Checks `signature` for the data whose BLAKE2b-512 digest is `prehash`, and
// that it was made for `version`.
Status verify_release_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                                const Blake2b512& prehash, std::string_view version);

// Whether the trusted comment holds "version:<version>" as a whole
// whitespace-separated token.
bool names_version(std::string_view trusted_comment, std::string_view version);

}  // namespace duvovu
