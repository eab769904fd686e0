// Start at sign-in: the Run value in the (test prefix's) registry.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/startup_registration.hpp"
#include "windows_test_support.hpp"

namespace duvovu::testing {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kApprovedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
constexpr const wchar_t* kValueName = L"Corvanta Duvovu";
constexpr const wchar_t* kExecutable = L"C:\\Program Files\\Corvanta Duvovu\\Corvanta Duvovu.exe";

struct RunValue {
  DWORD type;
  std::wstring data;
};

std::optional<RunValue> run_value() {
  DWORD type = 0, size = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, kRunKey, kValueName, RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  std::wstring data(size / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(HKEY_CURRENT_USER, kRunKey, kValueName, RRF_RT_ANY | RRF_NOEXPAND, &type, data.data(), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  data.resize(data.find(L'\0') == std::wstring::npos ? data.size() : data.find(L'\0'));
  return RunValue{type, data};
}

// What Task Manager writes when the person switches an entry off (3) or on (2).
void set_approval(BYTE state) {
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kApprovedKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const BYTE value[12] = {state};
  EXPECT_EQ(::RegSetValueExW(key, kValueName, 0, REG_BINARY, value, sizeof value), ERROR_SUCCESS);
  ::RegCloseKey(key);
}

class StartAtSignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!under_wine()) GTEST_SKIP() << "changes the signed-in user's own startup entry";
    ASSERT_TRUE(registration_->disable());
  }
  void TearDown() override {
    if (under_wine()) registration_->disable();
  }
  std::unique_ptr<platform::StartupRegistration> registration_ = platform::make_startup_registration(kExecutable);
};

TEST_F(StartAtSignIn, RunValueIsWrittenReadBackAndRemoved) {
  EXPECT_EQ(registration_->is_enabled(), false);
  ASSERT_TRUE(registration_->enable());
  EXPECT_EQ(registration_->is_enabled(), true);
  auto value = run_value();
  ASSERT_TRUE(value);
  EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(value->data, L"\"C:\\Program Files\\Corvanta Duvovu\\Corvanta Duvovu.exe\" --background");

  ASSERT_TRUE(registration_->disable());
  EXPECT_FALSE(run_value());
  EXPECT_EQ(registration_->is_enabled(), false);
  EXPECT_TRUE(registration_->disable());  // nothing left to remove is fine
}

TEST_F(StartAtSignIn, EntrySwitchedOffInTaskManagerReadsAsOffUntilEnabledAgain) {
  ASSERT_TRUE(registration_->enable());
  set_approval(3);
  EXPECT_EQ(registration_->is_enabled(), false);
  set_approval(2);
  EXPECT_EQ(registration_->is_enabled(), true);

  set_approval(3);
  ASSERT_TRUE(registration_->enable());
  EXPECT_EQ(registration_->is_enabled(), true);
}

}  // namespace
}  // namespace duvovu::testing
