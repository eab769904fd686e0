#pragma once
// Whether the installer's signer certificate is revoked, learned as Windows
// learns it, best-effort: the revocation list its CRL distribution points
// name is fetched (plain HTTP as a rule) through the proxy the update check
// goes by, within a time limit. A list signed by the certificate's issuer
// that names the certificate revokes it. A list that cannot be had, or is no
// list of that issuer's, leaves the question open, and the certificate
// stands: an offline or proxy-only machine still takes genuine releases.
#include <openssl/x509.h>

#include <chrono>
#include <filesystem>

namespace duvovu {

// How long all fetches of one check may take together.
inline constexpr std::chrono::milliseconds kRevocationFetchLimit = std::chrono::seconds(30);

// `signer` came with `certificates` (the signature's own); its issuer is
// looked for among them, then among the root certificates in `anchors`.
bool signer_revoked(X509* signer, const STACK_OF(X509) * certificates, const std::filesystem::path& anchors,
                    std::chrono::milliseconds limit = kRevocationFetchLimit);

}  // namespace duvovu
