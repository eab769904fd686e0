// Linux: osslsigncode checks the signature and its chain; the signer's
// subject is read here from the signature osslsigncode extracts. The second
// run of osslsigncode requires the very certificate read here as the signer
// (its fingerprint), so what was read and what was verified cannot differ.
// Revocation is ours (signer_revocation_linux.hpp): best-effort, as on
// Windows, where osslsigncode would refuse every installer whose revocation
// list it cannot fetch, and would wait on it without a limit.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/process.hpp"
#include "publisher_check/linux/signer_revocation_linux.hpp"
#include "publisher_check/publisher_signer.hpp"

namespace duvovu {
namespace {

constexpr const char* kVerifier = "/usr/bin/osslsigncode";
constexpr int kHeldDescriptor = 3;
// What osslsigncode trusts when not told otherwise.
constexpr const char* kSystemAnchors = "/etc/ssl/certs/ca-certificates.crt";

// osslsigncode with no environment of ours; it reads the held installer
// through our descriptor 3 when there is one.
bool run_verifier(std::vector<std::string> arguments) {
  platform::LaunchSpec command{kVerifier, std::move(arguments)};
  command.environment = platform::Environment{};
  if (::fcntl(kHeldDescriptor, F_GETFD) != -1) command.extra_handle = kHeldDescriptor;
  return platform::run_and_wait(command) == 0;
}

// The signature's DER bytes, through a private folder (osslsigncode writes
// only new files). Whatever is read here is bound to the file's real signer
// by the verification that follows.
std::optional<std::string> extract_signature(const std::string& file) {
  std::string folder = (std::filesystem::temp_directory_path() / "duvovu-signature-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return std::nullopt;
  const std::string out = folder + "/signature.p7";
  std::optional<std::string> der;
  if (run_verifier({"extract-signature", "-in", file, "-out", out})) {
    std::ifstream in(out, std::ios::binary);
    der = std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return der;
}

std::string utf8(const ASN1_STRING* value) {
  unsigned char* text = nullptr;
  const int length = ASN1_STRING_to_UTF8(&text, value);
  if (length < 0) return {};
  std::string result(reinterpret_cast<char*>(text), static_cast<std::size_t>(length));
  OPENSSL_free(text);
  return result;
}

using Pkcs7 = std::unique_ptr<PKCS7, decltype(&PKCS7_free)>;

// The signature, when it is signed data with exactly one signer certificate.
struct Signature {
  Pkcs7 pkcs7{nullptr, PKCS7_free};
  X509* signer = nullptr;  // one of pkcs7's own certificates
};

std::optional<Signature> parse_signature(const std::string& der) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  Signature signature{Pkcs7(d2i_PKCS7(nullptr, &bytes, static_cast<long>(der.size())), PKCS7_free)};
  if (!signature.pkcs7 || !PKCS7_type_is_signed(signature.pkcs7.get())) return std::nullopt;
  STACK_OF(X509)* signers = PKCS7_get0_signers(signature.pkcs7.get(), nullptr, 0);
  if (signers == nullptr) return std::nullopt;
  if (sk_X509_num(signers) == 1) signature.signer = sk_X509_value(signers, 0);
  sk_X509_free(signers);
  if (signature.signer == nullptr) return std::nullopt;
  return signature;
}

std::optional<SignerIdentity> identity_of(X509* certificate) {
  SignerIdentity identity;
  const X509_NAME* subject = X509_get_subject_name(certificate);
  for (int i = 0; i < X509_NAME_entry_count(subject); ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, i);
    const int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry));
    if (nid == NID_organizationName) identity.organizations.push_back(utf8(X509_NAME_ENTRY_get_data(entry)));
    if (nid == NID_commonName) identity.common_names.push_back(utf8(X509_NAME_ENTRY_get_data(entry)));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return std::nullopt;
  for (unsigned int i = 0; i < length; ++i) {
    identity.fingerprint += "0123456789abcdef"[digest[i] >> 4];
    identity.fingerprint += "0123456789abcdef"[digest[i] & 15];
  }
  return identity;
}

}  // namespace

std::optional<SignerIdentity> verified_signer(const PublisherToolRequest& request) {
  const auto der = extract_signature(request.file);
  if (!der) return std::nullopt;
  const auto signature = parse_signature(*der);
  if (!signature) return std::nullopt;
  auto identity = identity_of(signature->signer);
  if (!identity) return std::nullopt;
  // Everything but revocation: no network, so nothing to wait on.
  std::vector<std::string> verify{"verify", "-in", request.file, "-ignore-crl", "-require-leaf-hash",
                                  "SHA256:" + identity->fingerprint};
  if (!request.trust_anchors.empty()) verify.insert(verify.end(), {"-CAfile", request.trust_anchors});
  if (!run_verifier(std::move(verify))) return std::nullopt;
  const std::filesystem::path anchors = request.trust_anchors.empty() ? kSystemAnchors : request.trust_anchors;
  if (signer_revoked(signature->signer, signature->pkcs7->d.sign->cert, anchors)) return std::nullopt;
  return identity;
}

}  // namespace duvovu

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return duvovu::publisher_tool_main(arguments);
}
