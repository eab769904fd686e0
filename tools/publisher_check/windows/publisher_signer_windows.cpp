// Windows: WinVerifyTrust with the Authenticode policy checks the signature,
// the chain to a trusted root and the certificates' times (a timestamped
// signature stays valid after its certificate has expired). The signer
// certificate comes from that same verification's state, so what is
// compared is what was verified.
#include <windows.h>
// clang-format off
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>
#include <bcrypt.h>
// clang-format on

#include <charconv>
#include <cstdint>
#include <cwchar>
#include <vector>

#include "publisher_check/publisher_signer.hpp"
#include "publisher_check/windows/publisher_trust_windows.hpp"

namespace duvovu {
namespace {

std::string utf8(const wchar_t* text, int length) {
  // The first call only counts the bytes, the second writes them. Invalid UTF-16, such as a lone
  // surrogate, and empty text both give an empty string.
  const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string result(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, result.data(), size, nullptr, nullptr);
  return result;
}

std::wstring wide(const std::string& text) {
  const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
  if (size <= 0) return {};
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), result.data(), size);
  return result;
}

std::string rdn_text(const CERT_RDN_ATTR& attribute) {
  auto value = const_cast<CERT_RDN_VALUE_BLOB*>(&attribute.Value);
  const DWORD length = ::CertRDNValueToStrW(attribute.dwValueType, value, nullptr, 0);
  // The count includes the terminating null, so 1 means no text: a four-letter value gives 5, and
  // 4 characters are converted.
  if (length <= 1) return {};
  std::wstring text(length, L'\0');
  ::CertRDNValueToStrW(attribute.dwValueType, value, text.data(), length);
  return utf8(text.c_str(), static_cast<int>(length - 1));
}

bool read_subject(const CERT_INFO& certificate, SignerIdentity& identity) {
  CERT_NAME_INFO* name = nullptr;
  DWORD size = 0;
  // CRYPT_DECODE_ALLOC_FLAG makes the call allocate the decoded name itself and store its address
  // in `name`, which is why LocalFree follows the loops.
  if (!::CryptDecodeObjectEx(X509_ASN_ENCODING, X509_NAME, certificate.Subject.pbData, certificate.Subject.cbData,
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, &name, &size))
    return false;
  // A subject is a sequence of sets of attributes, so one set may hold several; repeated
  // organizations or common names are all kept, in order.
  for (DWORD i = 0; i < name->cRDN; ++i) {
    for (DWORD j = 0; j < name->rgRDN[i].cRDNAttr; ++j) {
      const CERT_RDN_ATTR& attribute = name->rgRDN[i].rgRDNAttr[j];
      if (std::string_view(attribute.pszObjId) == szOID_ORGANIZATION_NAME)
        identity.organizations.push_back(rdn_text(attribute));
      else if (std::string_view(attribute.pszObjId) == szOID_COMMON_NAME)
        identity.common_names.push_back(rdn_text(attribute));
    }
  }
  ::LocalFree(name);
  return true;
}

bool read_fingerprint(const CERT_CONTEXT& certificate, SignerIdentity& identity) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return false;
  BCRYPT_HASH_HANDLE hash = nullptr;
  unsigned char digest[32];
  // The chain stops at the first failing step, and `hash` stays null if it was never created,
  // which the cleanup below checks.
  bool done = ::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0 &&
              ::BCryptHashData(hash, certificate.pbCertEncoded, certificate.cbCertEncoded, 0) == 0 &&
              ::BCryptFinishHash(hash, digest, sizeof digest, 0) == 0;
  if (hash != nullptr) ::BCryptDestroyHash(hash);
  ::BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!done) return false;
  for (unsigned char byte : digest) {
    // High half first: byte 0xa7 gives 'a' then '7', so 32 bytes make 64 lowercase digits.
    identity.fingerprint += "0123456789abcdef"[byte >> 4];
    identity.fingerprint += "0123456789abcdef"[byte & 15];
  }
  return true;
}

// One verification; on success `identity` holds its signer.
LONG verify(HANDLE file, const std::wstring& path, DWORD revocation, std::optional<SignerIdentity>& identity) {
  if (file != nullptr) {
    // The handle's position is wherever its last reader left it, and a second verification reuses
    // the same handle, so each run rewinds first.
    LARGE_INTEGER start{};
    ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
  }
  WINTRUST_FILE_INFO info{};
  info.cbStruct = sizeof info;
  info.pcwszFilePath = path.c_str();
  info.hFile = file;
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = revocation;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &info;
  // Keeps the verification's state open, so the signer can be read from it; the closing call below
  // releases it.
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = revocation == WTD_REVOKE_NONE ? 0 : WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  if (status == ERROR_SUCCESS) {
    CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* signer = provider ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    // Certificate 0 of the chain is the signer's own; the issuers follow it.
    CRYPT_PROVIDER_CERT* leaf = signer && signer->csCertChain > 0 ? ::WTHelperGetProvCertFromChain(signer, 0) : nullptr;
    const bool chain_holds = signer && signer->pChainContext &&
                             !chain_refused(signer->pChainContext->TrustStatus.dwErrorStatus);
    if (chain_holds && leaf != nullptr && leaf->pCert != nullptr) {
      identity.emplace();
      // Subject and fingerprint count only together: if one cannot be read, the half-filled
      // identity is dropped.
      if (!read_subject(*leaf->pCert->pCertInfo, *identity) || !read_fingerprint(*leaf->pCert, *identity))
        identity.reset();
    }
  }
  // Runs after a failed verification too, and only once the identity has been copied, as
  // `provider`, `signer` and `leaf` point into the state freed here.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  // A pass without a usable identity, say because chain_refused objected, must not look like
  // success, so it is reported as TRUST_E_NOSIGNATURE.
  return identity ? status : (status == ERROR_SUCCESS ? TRUST_E_NOSIGNATURE : status);
}

}  // namespace

std::optional<SignerIdentity> verified_signer(const PublisherToolRequest& request) {
  HANDLE file = nullptr;
  if (!request.handle.empty()) {
    std::uintptr_t value = 0;
    const auto* end = request.handle.data() + request.handle.size();
    // The whole text must be a decimal number: "12x" stops short of the end. An overflowing number
    // leaves `value` at 0 and is refused as well.
    if (std::from_chars(request.handle.data(), end, value).ptr != end || value == 0) return std::nullopt;
    file = reinterpret_cast<HANDLE>(value);
  }
  const std::wstring path = wide(request.file);
  if (path.empty()) return std::nullopt;
  std::optional<SignerIdentity> identity;
  LONG status = verify(file, path, WTD_REVOKE_WHOLECHAIN, identity);
  // Any other failure, a revoked certificate included, keeps its first status and gets no second
  // try.
  if (status != ERROR_SUCCESS && revocation_unknown(status)) status = verify(file, path, WTD_REVOKE_NONE, identity);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return identity;
}

}  // namespace duvovu

// Built with -municode: the C runtime's own parser gives the arguments, as
// the host's command line was quoted for it.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  // An argument that is not valid UTF-16 becomes an empty string but keeps its place, so the ones
  // after it do not shift.
  for (int i = 1; i < argc; ++i) arguments.push_back(duvovu::utf8(argv[i], static_cast<int>(::wcslen(argv[i]))));
  return duvovu::publisher_tool_main(arguments);
}
