// Revocation is best-effort: only "could not be learned" earns a second
// verification without it; a revoked certificate, or any other fault, is final.
// Wine never reports revocation, so the rule is tested here.
#include <gtest/gtest.h>
#include <windows.h>
// clang-format off
#include <wincrypt.h>
#include <wintrust.h>
// clang-format on

#include "publisher_check/windows/publisher_trust_windows.hpp"

namespace duvovu {
namespace {

TEST(PublisherRevocation, OnlyAnUnknownRevocationStateIsForgiven) {
  EXPECT_TRUE(revocation_unknown(CERT_E_REVOCATION_FAILURE));
  EXPECT_TRUE(revocation_unknown(CRYPT_E_REVOCATION_OFFLINE));
  EXPECT_TRUE(revocation_unknown(CRYPT_E_NO_REVOCATION_CHECK));
  for (long final : {static_cast<long>(CRYPT_E_REVOKED), static_cast<long>(CERT_E_EXPIRED),
                     static_cast<long>(CERT_E_UNTRUSTEDROOT), static_cast<long>(TRUST_E_NOSIGNATURE),
                     static_cast<long>(TRUST_E_BAD_DIGEST), static_cast<long>(CERT_E_CHAINING), 0L})
    EXPECT_FALSE(revocation_unknown(final)) << std::hex << final;
}

}  // namespace
}  // namespace duvovu
