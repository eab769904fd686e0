// The storage directory and the storage key against a real keyring daemon
// (run through scripts/test-session, as ctest does).
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "agent/storage_key.hpp"
#include "platform/random.hpp"
#include "platform/storage.hpp"
#include "test_keyring.hpp"

namespace fs = std::filesystem;

namespace duvovu {
namespace {

using test::Bytes;

// ---- One configuration folder for the whole run ---------------------------
// Every test shares one temporary config folder and keeps apart by its own
// application identifier.

std::optional<fs::path> g_config_home;

// The first call makes the folder and points XDG_CONFIG_HOME at it; later calls only return the
// stored path.
const fs::path& config_home() {
  if (!g_config_home) {
    std::string pattern = (fs::temp_directory_path() / "duvovu-storage-test.XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, so it needs a writable string, and `pattern`
    // holds the real folder name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
    g_config_home = fs::path(pattern);
  }
  return *g_config_home;
}

class ConfigHomeCleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    if (g_config_home) {
      // With an error code remove_all reports instead of throwing, so a failed cleanup does not
      // break the end of the run.
      std::error_code ignored;
      fs::remove_all(*g_config_home, ignored);
    }
  }
};
// The initializer registers the cleanup during static initialization, before the tests run.
// GoogleTest owns the object from then on, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const kConfigHomeCleanup =
    ::testing::AddGlobalTestEnvironment(new ConfigHomeCleanup);

// An application identifier of this test alone, so neither folders nor
// keyring items of two tests (or two runs) ever meet.
std::string unique_identifier() {
  // GoogleTest knows a current test only while one is running, so this must be called from SetUp,
  // a test body or TearDown, not from a static initializer.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    // Parameterized tests have slashes in their names, which would become nested folders:
    // "Lengths/StorageKeyWrongLength" turns into "Lengths-StorageKeyWrongLength". The cast is
    // needed because isalnum is undefined for negative char values.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
  }
  return "com.quenrich.corvanta.test." + name + "." + std::to_string(getpid());
}

// Copies the key into a plain vector, which the assertions can compare and print.
Bytes bytes_of(const SecretBytes& key) { return Bytes(key.span().begin(), key.span().end()); }

Bytes pattern_bytes(std::size_t size) {
  Bytes bytes(size);
  // Counts up from 0xA0, so 32 bytes end at 0xBF and a lost, moved or swapped byte changes the
  // comparison. The values would wrap to zero after 96 bytes.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  return bytes;
}

// For a file only the parent folders are made first; creating `path` itself as a folder would make
// the stream fail to open.
void make_marker(const fs::path& path, bool as_directory) {
  fs::create_directories(as_directory ? path : path.parent_path());
  if (!as_directory) std::ofstream(path) << "agent data";
}

// ---- Storage directory ------------------------------------------------------

class StorageDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    identifier_ = unique_identifier();
    expected_ = config_home() / identifier_;
    // Makes sure the code under test resolves to the temporary folder. A fatal failure in SetUp
    // keeps the test body from running, so nothing is written elsewhere.
    ASSERT_EQ(platform::roaming_app_data(), config_home());
  }

  std::string identifier_;
  fs::path expected_;
};

TEST_F(StorageDirectory, IsCreatedUnderTheConfigFolder) {
  auto dir = storage_directory(identifier_);
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, expected_);
  EXPECT_TRUE(fs::is_directory(expected_));
}

TEST_F(StorageDirectory, ExistingDirectoryIsKeptAsItIs) {
  // Puts a file two levels down, so a directory that was emptied or made anew would be noticed.
  make_marker(expected_ / "private" / "key", false);

  auto dir = storage_directory(identifier_);
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, expected_);
  EXPECT_TRUE(fs::is_regular_file(expected_ / "private" / "key"));
}

TEST_F(StorageDirectory, FileInItsPlaceFails) {
  std::ofstream(expected_) << "not a folder";

  auto dir = storage_directory(identifier_);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error(), "Cannot create Duvovu storage");
  EXPECT_TRUE(fs::is_regular_file(expected_));
}

// ---- Key text -----------------------------------------------------------------

TEST(StorageKeyText, IsStandardBase64WithPadding) {
  struct Case {
    Bytes key;
    const char* text;
  };
  // 32 bytes are ten groups of three and two bytes over: 40 characters plus three and one '=', 44
  // in all. Here the first group 00 01 02 gives "AAEC".
  Bytes counting(32);
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i);
  Bytes high;  // exercises "+" and "/", which the URL-safe alphabet would change
  // FB EF FF splits into the six-bit values 62, 62, 63, 63, which is "++//". The two bytes left
  // over give 62, 62, 60 and one pad, "++8=".
  for (int i = 0; i < 10; ++i) high.insert(high.end(), {0xFB, 0xEF, 0xFF});
  high.insert(high.end(), {0xFB, 0xEF});

  const Case cases[] = {
      {Bytes(32, 0), "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="},
      {counting, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="},
      {high, "++//++//++//++//++//++//++//++//++//++//++8="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_text(c.key).str(), c.text);
  }
}

TEST(StorageKeyText, RoundTripsARandomKey) {
  Bytes key(kStorageKeyBytes);
  ASSERT_TRUE(platform::random_bytes(key));

  const SecretText text = key_text(key);
  ASSERT_EQ(text.str().size(), 44u);
  EXPECT_EQ(text.str().back(), '=');

  Bytes decoded(kStorageKeyBytes);
  std::size_t decoded_length = 0;
  // With no characters to ignore and no end pointer, libsodium fails on any stray or trailing
  // character. Success alone does not prove a full key, so the decoded length is checked as well.
  ASSERT_EQ(sodium_base642bin(decoded.data(), decoded.size(), text.str().data(), text.str().size(), nullptr,
                              &decoded_length, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  EXPECT_EQ(decoded_length, kStorageKeyBytes);
  EXPECT_EQ(decoded, key);
}

// ---- Storage key in the keyring ----------------------------------------------

class StorageKey : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping leaves identifier_ empty. GoogleTest still calls TearDown after a skip, and the
    // check there then keeps it away from the keyring.
    if (!test::keyring_available()) {
      GTEST_SKIP() << "needs a keyring daemon: run through scripts/test-session (ctest does)";
    }
    identifier_ = unique_identifier();
    auto dir = storage_directory(identifier_);
    ASSERT_TRUE(dir) << dir.error();
    storage_dir_ = *dir;
  }

  void TearDown() override {
    if (!identifier_.empty()) test::clear_secrets(identifier_);
  }

  // Each call stands for one start of the program with the same identifier and directory.
  Result<SecretBytes> obtain() { return obtain_storage_key(identifier_, storage_dir_); }

  std::string identifier_;
  fs::path storage_dir_;
};

TEST_F(StorageKey, FreshInstallationSavesANewKeyThatLaterStartsReuse) {
  auto first = obtain();
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first->size(), kStorageKeyBytes);
  EXPECT_NE(bytes_of(*first), Bytes(kStorageKeyBytes, 0));
  // Comparing with a list of one also proves that no second item was saved.
  EXPECT_EQ(test::stored_secrets(identifier_), std::vector<Bytes>{bytes_of(*first)});

  auto second = obtain();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(bytes_of(*second), bytes_of(*first));
  EXPECT_EQ(key_text(second->span()).str(), key_text(first->span()).str());
  // Read, not written again: still exactly the one item with the same bytes.
  EXPECT_EQ(test::stored_secrets(identifier_), std::vector<Bytes>{bytes_of(*first)});
}

TEST_F(StorageKey, RestoredCredentialIsFoundByTargetAndUser) {
  const Bytes restored = pattern_bytes(kStorageKeyBytes);
  test::store_secret(identifier_, restored);
  // The marker makes the directory look used, so this also shows that a stored key is accepted
  // where a missing one would be refused.
  make_marker(storage_dir_ / "private" / "key", false);

  auto key = obtain();
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(bytes_of(*key), restored);
  EXPECT_EQ(test::stored_secrets(identifier_), std::vector<Bytes>{restored});
}

class StorageKeyWrongLength : public StorageKey, public ::testing::WithParamInterface<std::size_t> {};

// An item of the wrong size is neither replaced nor deleted, and it gives the same message as a
// locked keyring, not the one for a missing credential.
TEST_P(StorageKeyWrongLength, IsRefusedAndLeftAsItIs) {
  const Bytes stored = pattern_bytes(GetParam());
  test::store_secret(identifier_, stored);

  auto key = obtain();
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), "Unlock your operating system credential store, then restart Duvovu.");
  EXPECT_EQ(test::stored_secrets(identifier_), std::vector<Bytes>{stored});
}

// One length below the key size and one just above it, so neither padding nor cutting the stored
// bytes can pass.
INSTANTIATE_TEST_SUITE_P(Lengths, StorageKeyWrongLength, ::testing::Values(16u, 33u));

struct Marker {
  const char* path;
  bool as_directory;
};

// Each parameter is the only thing in the storage directory, so every marker has to be enough by
// itself to tell a lost credential from a fresh installation.
class StorageKeyLostCredential : public StorageKey, public ::testing::WithParamInterface<Marker> {};

TEST_P(StorageKeyLostCredential, IsRefusedWithoutMakingAKey) {
  make_marker(storage_dir_ / GetParam().path, GetParam().as_directory);

  auto key = obtain();
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), "Duvovu's saved credential is missing. Restore it before reconnecting this installation.");
  EXPECT_TRUE(test::stored_secrets(identifier_).empty());
}

// Both paths are tried as a file and as a folder, since the mere existence of the path must count.
INSTANTIATE_TEST_SUITE_P(Markers, StorageKeyLostCredential,
                         ::testing::Values(Marker{"private/key", false}, Marker{"private/key", true},
                                           Marker{"settings/key", false}, Marker{"settings/key", true}));

TEST_F(StorageKey, LockedKeyringIsUnavailableAndNothingIsWritten) {
  const Bytes saved = pattern_bytes(kStorageKeyBytes);
  test::store_secret(identifier_, saved);
  // TearDown clears only identifier_, so items under this second identifier need their own
  // clear_secrets at the end.
  const std::string fresh = identifier_ + ".fresh";
  auto fresh_dir = storage_directory(fresh);
  ASSERT_TRUE(fresh_dir) << fresh_dir.error();
  {
    // The scope ends before the checks below because stored_secrets needs the keyring unlocked. A
    // failed ASSERT inside returns from the test and so unlocks it too.
    test::LockedDefaultKeyring locked;
    // With an item and without one (which would otherwise be a fresh
    // installation). Both must answer at once: a prompt would show on the
    // session's display, nobody would answer it, and the run would time out.
    auto key = obtain();
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error(), "Unlock your operating system credential store, then restart Duvovu.");
    auto fresh_key = obtain_storage_key(fresh, *fresh_dir);
    ASSERT_FALSE(fresh_key);
    EXPECT_EQ(fresh_key.error(), "Unlock your operating system credential store, then restart Duvovu.");
  }
  EXPECT_EQ(test::stored_secrets(identifier_), std::vector<Bytes>{saved});
  EXPECT_TRUE(test::stored_secrets(fresh).empty());
  test::clear_secrets(fresh);
}

TEST_F(StorageKey, WithoutADefaultKeyringTheKeyCannotBeSaved) {
  {
    // The service still answers and finds no item, so this counts as a fresh installation and
    // fails only at saving. That is why the message differs from the locked case.
    test::NoDefaultKeyring none;
    auto key = obtain();
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error(), "Cannot save Duvovu's credential in the operating system");
  }
  EXPECT_TRUE(test::stored_secrets(identifier_).empty());
}

// ---- No session bus at all ------------------------------------------------------

// Runs in a child process of its own: the D-Bus connection of a process is
// made once and then kept.
[[noreturn]] void obtain_without_session_bus() {
  // Has to come before the first use of D-Bus in this process, or the address would no longer
  // matter.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/duvovu-no-session-bus", 1);
  auto key = obtain_storage_key("com.quenrich.corvanta.test.no-bus", "/nonexistent/duvovu-storage");
  const std::string outcome = key ? std::string("a key") : key.error();
  const bool expected = outcome == "Unlock your operating system credential store, then restart Duvovu.";
  // The parent sees only the exit code, so the text that was really obtained goes to stderr for
  // the test log.
  if (!expected) std::fprintf(stderr, "obtained: %s\n", outcome.c_str());
  // _Exit runs no exit handlers or static destructors and need not flush streams, so the output is
  // flushed by hand first.
  std::fflush(stderr);
  std::_Exit(expected ? 0 : 1);
}

TEST(StorageKeyWithoutSessionBus, ReadsAsUnavailable) {
  // In this style the child starts the test program afresh and runs just this test. A plain fork
  // would inherit a bus connection that an earlier test had opened.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(obtain_without_session_bus(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace duvovu
