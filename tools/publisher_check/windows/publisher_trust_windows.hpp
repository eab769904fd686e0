#pragma once
// The tool's trust rules on Windows, apart so they can be tested where Wine
// cannot show them.
namespace duvovu {

// Revocation is best-effort: the first verification checks revocation along
// the whole chain; when its only fault is that revocation could not be
// learned (no revocation server reachable, none named), a second
// verification without revocation decides. A revoked certificate is refused.
bool revocation_unknown(long status);

// The faults of the signer's chain (its TrustStatus.dwErrorStatus, as
// WinVerifyTrust built it, at the timestamp's time when there is one) that
// refuse the signature even when WinVerifyTrust passed it: Windows' policy
// refuses them all, Wine's does not (it lets an untrusted root or an expired
// certificate through), so the tool asks for them itself.
bool chain_refused(unsigned long error_status);

}  // namespace duvovu
