#pragma once
// A test root trusted in the Wine prefix for a while: the machine's root
// store holds it, so WinVerifyTrust and Schannel accept chains that end there.
#include <windows.h>
#include <wincrypt.h>

#include <string>
#include <vector>

namespace duvovu::testing {

// A root certificate (PEM) in the machine's root store while it lives.
class TrustedRoot {
 public:
  explicit TrustedRoot(const std::string& pem) {
    DWORD size = 0;
    ::CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr);
    der_.resize(size);
    ::CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der_.data(), &size, nullptr, nullptr);
    change([&](HCERTSTORE store) {
      return ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der_.data(), size,
                                                CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    });
  }
  ~TrustedRoot() {
    PCCERT_CONTEXT root = ::CertCreateCertificateContext(X509_ASN_ENCODING, der_.data(), static_cast<DWORD>(der_.size()));
    if (!root) return;
    change([&](HCERTSTORE store) {
      PCCERT_CONTEXT found = ::CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, root, nullptr);
      return found && ::CertDeleteCertificateFromStore(found);  // frees `found`
    });
    // Wine reports the deletion but keeps the store's registry entry, so the
    // root would stay trusted in the prefix: its key goes as well.
    BYTE hash[20];
    DWORD size = sizeof hash;
    if (::CertGetCertificateContextProperty(root, CERT_SHA1_HASH_PROP_ID, hash, &size)) {
      std::wstring key = L"Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\";
      for (BYTE byte : hash) {
        key += L"0123456789ABCDEF"[byte >> 4];
        key += L"0123456789ABCDEF"[byte & 15];
      }
      ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
    }
    ::CertFreeCertificateContext(root);
  }
  bool trusted() const { return trusted_; }

 private:
  // The store is written back when it closes.
  template <typename Change>
  void change(Change&& apply) {
    HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!store) return;
    trusted_ = apply(store) != FALSE;
    ::CertCloseStore(store, 0);
  }
  std::vector<BYTE> der_;
  bool trusted_ = false;
};

}  // namespace duvovu::testing
