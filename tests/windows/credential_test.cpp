// The storage directory and the storage key against the real Credential
// Manager (Wine's, in the test prefix).
#include <windows.h>
#include <wincred.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <vector>

#include "agent/storage_key.hpp"
#include "core/app_identity.hpp"
#include "platform/storage.hpp"
#include "windows_test_support.hpp"

namespace duvovu::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::wstring wide(std::string_view text) { return std::wstring(text.begin(), text.end()); }

class StorageKey : public ::testing::Test {
 protected:
  void SetUp() override {
    // Under Wine the prefix is the suite's own, so the product's real entry
    // is used; on a Windows machine that entry is the person's, left alone.
    identifier_ = under_wine() ? std::string(kIdentifier)
                               : "com.quenrich.corvanta.bridge.test" + std::to_string(std::random_device()());
    target_ = std::string(kCredentialUser) + "." + identifier_;
    auto dir = storage_directory(identifier_);
    ASSERT_TRUE(dir) << dir.error();
    dir_ = *dir;
    clear();
  }
  void TearDown() override {
    clear();
    if (!under_wine()) {
      std::error_code ignored;
      fs::remove_all(dir_, ignored);
    }
  }
  void clear() {
    ::CredDeleteW(wide(target_).c_str(), CRED_TYPE_GENERIC, 0);
    std::error_code ignored;
    fs::remove_all(dir_ / "private", ignored);
    fs::remove_all(dir_ / "settings", ignored);
  }

  // The entry as Credential Manager holds it; nothing when there is none.
  struct Stored {
    DWORD type, persist, attribute_count;
    std::wstring target, user;
    bool has_alias;
    Bytes blob;
  };
  std::optional<Stored> stored() const {
    PCREDENTIALW raw = nullptr;
    if (!::CredReadW(wide(target_).c_str(), CRED_TYPE_GENERIC, 0, &raw)) return std::nullopt;
    Stored entry{raw->Type,
                 raw->Persist,
                 raw->AttributeCount,
                 raw->TargetName ? raw->TargetName : L"",
                 raw->UserName ? raw->UserName : L"",
                 raw->TargetAlias != nullptr,
                 Bytes(raw->CredentialBlob, raw->CredentialBlob + raw->CredentialBlobSize)};
    ::CredFree(raw);
    return entry;
  }

  std::string identifier_;
  std::string target_;
  fs::path dir_;
};

TEST_F(StorageKey, StorageDirectoryIsTheIdentifierUnderRoamingAppData) {
  // APPDATA is the environment's word for the same folder: an independent witness.
  const char* app_data = std::getenv("APPDATA");
  ASSERT_NE(app_data, nullptr);
  EXPECT_EQ(dir_, fs::path(app_data) / identifier_);
  EXPECT_TRUE(fs::is_directory(dir_));
}

TEST_F(StorageKey, FreshInstallationSavesANewKeyThatLaterStartsReadBack) {
  auto key = obtain_storage_key(identifier_, dir_);
  ASSERT_TRUE(key) << key.error();
  const Bytes first(key->span().begin(), key->span().end());
  ASSERT_EQ(first.size(), 32u);
  EXPECT_NE(first, Bytes(32, 0));

  auto entry = stored();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->type, static_cast<DWORD>(CRED_TYPE_GENERIC));
  EXPECT_EQ(entry->target, wide(target_));
  if (under_wine()) {
    EXPECT_EQ(entry->target, L"duvuviv-ovur-o1.com.quenrich.corvanta.bridge");
  }
  EXPECT_EQ(entry->user, L"duvuviv-ovur-o1");
  EXPECT_EQ(entry->persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
  EXPECT_EQ(entry->attribute_count, 0u);
  EXPECT_FALSE(entry->has_alias);
  EXPECT_EQ(entry->blob, first);

  // The agent's marker now exists; the next start reads the same key back.
  fs::create_directories(dir_ / "private");
  std::ofstream(dir_ / "private/key") << "agent data";
  auto again = obtain_storage_key(identifier_, dir_);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(Bytes(again->span().begin(), again->span().end()), first);
  EXPECT_EQ(key_text(again->span()).str(), key_text(first).str());
  EXPECT_EQ(key_text(first).str().size(), 44u);
}

struct RefusedCase {
  const char* name;
  std::optional<std::size_t> entry_bytes;  // nothing: no entry
  const char* marker;                      // inside the storage directory, or nullptr
  bool marker_is_directory;
  const char* text;
};

class RefusedStart : public StorageKey, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedStart, LeavesEntryAndMarkersAsTheyAre) {
  const auto& example = GetParam();
  Bytes blob;
  if (example.entry_bytes) {
    blob.resize(*example.entry_bytes);
    std::generate(blob.begin(), blob.end(), [n = 0]() mutable { return static_cast<std::uint8_t>(0xA0 + n++); });
    ASSERT_TRUE(platform::open_credential(identifier_, kCredentialUser)->write(blob));
  }
  if (example.marker) {
    const fs::path marker = dir_ / example.marker;
    fs::create_directories(example.marker_is_directory ? marker : marker.parent_path());
    if (!example.marker_is_directory) std::ofstream(marker) << "agent data";
  }

  auto key = obtain_storage_key(identifier_, dir_);
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), example.text);
  auto entry = stored();
  EXPECT_EQ(entry.has_value(), example.entry_bytes.has_value());
  if (entry) {
    EXPECT_EQ(entry->blob, blob);
  }
  if (example.marker) {
    EXPECT_TRUE(fs::exists(dir_ / example.marker));
  }
}

INSTANTIATE_TEST_SUITE_P(
    StorageKey, RefusedStart,
    ::testing::Values(
        RefusedCase{"ShortEntry", 16, nullptr, false, text::kUnlockCredentialStore},
        RefusedCase{"LongEntry", 33, "private/key", false, text::kUnlockCredentialStore},
        RefusedCase{"PrivateKeyFileWithoutEntry", std::nullopt, "private/key", false, text::kCredentialMissing},
        RefusedCase{"SettingsKeyDirectoryWithoutEntry", std::nullopt, "settings/key", true,
                    text::kCredentialMissing}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace duvovu::testing
