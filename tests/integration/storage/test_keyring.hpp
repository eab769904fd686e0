#pragma once
// Direct access to the session's keyring, beside the code under test: seed
// and read back credential items, lock the default keyring and open it again,
// take its "default" alias away and give it back.
//
// Meant for the private session of scripts/test-session, which exports
// DUVOVU_TEST_KEYRING=1 and the login keyring's password.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace duvovu::test {

using Bytes = std::vector<std::uint8_t>;

// True inside scripts/test-session.
bool keyring_available();

// The secrets of every item carrying the credential's target and user
// attributes for `identifier` (the default keyring must be unlocked).
std::vector<Bytes> stored_secrets(std::string_view identifier);

// Saves `secret` as the credential of `identifier`, as a person restoring it
// by its target and user attributes would.
void store_secret(std::string_view identifier, const Bytes& secret);

// Deletes every item of `identifier`.
void clear_secrets(std::string_view identifier);

// Locks the default keyring until destroyed, then unlocks it again with the
// session's password.
class LockedDefaultKeyring {
 public:
  LockedDefaultKeyring();
  ~LockedDefaultKeyring();
  LockedDefaultKeyring(const LockedDefaultKeyring&) = delete;
  LockedDefaultKeyring& operator=(const LockedDefaultKeyring&) = delete;

 private:
  std::string collection_;
};

// Removes the "default" alias until destroyed, so the user has no default keyring.
class NoDefaultKeyring {
 public:
  NoDefaultKeyring();
  ~NoDefaultKeyring();
  NoDefaultKeyring(const NoDefaultKeyring&) = delete;
  NoDefaultKeyring& operator=(const NoDefaultKeyring&) = delete;

 private:
  std::string collection_;
};

}  // namespace duvovu::test
