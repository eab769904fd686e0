/*
 * Sorts WinVerifyTrust results and chain error bits by fixed sets: one for statuses worth a second
 * run, one for faults that refuse.
 */
#include <windows.h>
// clang-format off
#include <wincrypt.h>
#include <wintrust.h>
// clang-format on

#include "publisher_check/windows/publisher_trust_windows.hpp"

namespace duvovu {

bool revocation_unknown(long status) {
  const auto code = static_cast<HRESULT>(status);
  return code == CERT_E_REVOCATION_FAILURE || code == CRYPT_E_REVOCATION_OFFLINE || code == CRYPT_E_NO_REVOCATION_CHECK;
}

bool chain_refused(unsigned long error_status) {
  // One matching bit is enough. Unknown revocation is not among them, so it alone does not refuse
  // a chain.
  constexpr unsigned long kRefused = CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_REVOKED |
                                     CERT_TRUST_IS_NOT_SIGNATURE_VALID | CERT_TRUST_IS_UNTRUSTED_ROOT |
                                     CERT_TRUST_IS_CYCLIC | CERT_TRUST_IS_PARTIAL_CHAIN |
                                     CERT_TRUST_IS_EXPLICIT_DISTRUST;
  return (error_status & kRefused) != 0;
}

}  // namespace duvovu
