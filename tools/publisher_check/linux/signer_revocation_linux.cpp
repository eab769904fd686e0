/*
 * Decides whether a certificate stands on its issuer's revocation list. The addresses come from
 * the certificate itself and are tried in order against one shared deadline; the first body that
 * parses as a list ends the search. That list counts only once its issuer name matches and its
 * signature verifies with a key that also verifies the certificate. A failed step leaves an empty
 * pointer or list behind, which ends as false.
 */
#include "publisher_check/linux/signer_revocation_linux.hpp"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "update/transfer/https_fetch.hpp"
#include "update/transfer/proxy_route.hpp"

namespace duvovu {
namespace {

using Clock = std::chrono::steady_clock;
using Crl = std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)>;
using Certificates = std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)>;

// Revocation lists are seldom more than a few megabytes.
constexpr std::uint64_t kMaxCrlBytes = 32ull << 20;

// Frees the certificates as well as the stack, so it fits only stacks that own their elements.
void free_certificates(STACK_OF(X509) * certificates) { sk_X509_pop_free(certificates, X509_free); }

// The http and https addresses among the certificate's distribution points, in order.
std::vector<std::string> distribution_points(X509* certificate) {
  std::vector<std::string> urls;
  // The decoded extension is a fresh copy that this function must free; null means it is absent or
  // cannot be decoded.
  auto* points = static_cast<STACK_OF(DIST_POINT)*>(
      X509_get_ext_d2i(certificate, NID_crl_distribution_points, nullptr, nullptr));
  if (points == nullptr) return urls;
  for (int i = 0; i < sk_DIST_POINT_num(points); ++i) {
    const DIST_POINT* point = sk_DIST_POINT_value(points, i);
    if (point->distpoint == nullptr || point->distpoint->type != 0) continue;  // not a full name
    const GENERAL_NAMES* names = point->distpoint->name.fullname;
    for (int j = 0; j < sk_GENERAL_NAME_num(names); ++j) {
      const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, j);
      if (name->type != GEN_URI) continue;
      const ASN1_IA5STRING* uri = name->d.uniformResourceIdentifier;
      // Built from pointer and length, and copied, so the text outlives the points freed below.
      std::string url(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                      static_cast<std::size_t>(ASN1_STRING_length(uri)));
      if (url.starts_with("http://") || url.starts_with("https://")) urls.push_back(std::move(url));
    }
  }
  sk_DIST_POINT_pop_free(points, DIST_POINT_free);
  return urls;
}

// DER as a rule; PEM from some servers.
Crl parse_crl(const std::vector<std::uint8_t>& bytes) {
  // d2i advances the pointer it is handed, so it works on this separate one.
  const unsigned char* at = bytes.data();
  Crl crl(d2i_X509_CRL(nullptr, &at, static_cast<long>(bytes.size())), X509_CRL_free);
  if (crl) return crl;
  std::unique_ptr<BIO, decltype(&BIO_free)> text(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())),
                                                 BIO_free);
  if (text) crl.reset(PEM_read_bio_X509_CRL(text.get(), nullptr, nullptr, nullptr));
  return crl;
}

// The route the update check's own transfers take: its proxy variables, the
// https one first, then the one for every scheme; NO_PROXY as libcurl reads it.
ProxyRoute update_check_route() {
  const auto variables = proxy_variables();
  const std::string& proxy = variables.https_proxy.empty() ? variables.all_proxy : variables.https_proxy;
  if (proxy.empty()) return {ProxyRoute::Kind::direct, {}};
  return {ProxyRoute::Kind::through, proxy};
}

// The first list one of `urls` gives within `limit`.
Crl fetch_crl(const std::vector<std::string>& urls, std::chrono::milliseconds limit) {
  if (!https_available()) return {nullptr, X509_CRL_free};
  const auto deadline = Clock::now() + limit;
  const ProxyRoute route = update_check_route();
  for (const auto& url : urls) {
    // Each address gets only what the earlier ones left: with a 30 s limit and 12 s spent on the
    // first, the second has 18 s to connect and finish.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    FetchRequest request;
    request.url = url;
    request.accept = "application/pkix-crl";
    request.protocols = "http,https";
    request.max_bytes = kMaxCrlBytes;
    request.connect_timeout = left;
    request.timeout = left;
    request.redirect_allowed = [](const std::string&) { return true; };
    request.proxy_route = [&route](const std::string&, std::chrono::milliseconds) { return route; };
    auto bytes = fetch(request);
    if (!bytes) continue;
    // A body that is neither DER nor PEM counts like a failed fetch, and the next address is
    // tried.
    if (auto crl = parse_crl(*bytes)) return crl;
  }
  return {nullptr, X509_CRL_free};
}

Certificates read_certificates(const std::filesystem::path& file) {
  Certificates certificates(sk_X509_new_null(), free_certificates);
  std::unique_ptr<FILE, decltype(&std::fclose)> in(std::fopen(file.c_str(), "rb"), std::fclose);
  if (!in || !certificates) return certificates;
  while (X509* certificate = PEM_read_X509(in.get(), nullptr, nullptr, nullptr)) {
    // A successful push hands the certificate to the stack; after a failed one it still belongs to
    // this loop.
    if (sk_X509_push(certificates.get(), certificate) == 0) X509_free(certificate);
  }
  return certificates;
}

// The key among `candidates` that signed `certificate`.
EVP_PKEY* issuer_key(X509* certificate, const STACK_OF(X509) * candidates) {
  for (int i = 0; candidates != nullptr && i < sk_X509_num(candidates); ++i) {
    X509* candidate = sk_X509_value(candidates, i);
    // This compares names and key identifiers, not the signature, so several candidates can pass;
    // X509_verify settles which key really signed.
    if (X509_check_issued(candidate, certificate) != X509_V_OK) continue;
    // Borrowed from the candidate: the key is valid only as long as the stack that holds it.
    EVP_PKEY* key = X509_get0_pubkey(candidate);
    if (key != nullptr && X509_verify(certificate, key) == 1) return key;
  }
  return nullptr;
}

}  // namespace

bool signer_revoked(X509* signer, const STACK_OF(X509) * certificates, const std::filesystem::path& anchors,
                    std::chrono::milliseconds limit) {
  const auto urls = distribution_points(signer);
  if (urls.empty()) return false;
  const Crl crl = fetch_crl(urls, limit);
  if (!crl) return false;
  // Only the issuer's own list speaks for the certificate.
  if (X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_get_issuer_name(signer)) != 0) return false;
  EVP_PKEY* key = issuer_key(signer, certificates);
  // The anchors file is read only when the signature's own certificates lack the issuer. `roots`
  // must stay in scope until the list is verified, since `key` may point into it.
  const Certificates roots = key != nullptr ? Certificates(nullptr, free_certificates) : read_certificates(anchors);
  if (key == nullptr) key = issuer_key(signer, roots.get());
  if (key == nullptr || X509_CRL_verify(crl.get(), key) != 1) return false;
  X509_REVOKED* entry = nullptr;
  // 2: an entry that takes a held certificate off the list again.
  return X509_CRL_get0_by_cert(crl.get(), &entry, signer) == 1;
}

}  // namespace duvovu
