#include "platform/win32/authenticode.h"

#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <chrono>
#include <string_view>
#include <vector>

#include "common/finish_within.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_error.h"

namespace nimbrel {
namespace {

// WinVerifyTrust's state for one file, closed when it goes out of scope.
class TrustCheck {
  public:
    explicit TrustCheck(const std::filesystem::path& file) {
        file_.cbStruct = sizeof(file_);
        file_.pcwszFilePath = file.c_str();
        data_.cbStruct = sizeof(data_);
        data_.dwUIChoice = WTD_UI_NONE;
        data_.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
        data_.dwUnionChoice = WTD_CHOICE_FILE;
        data_.pFile = &file_;
        data_.dwStateAction = WTD_STATEACTION_VERIFY;
        // A root is trusted by being in the store, and has no one above it to revoke it; many
        // roots name no revocation list, and asking would fail behind proxies for nothing.
        data_.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
    }
    TrustCheck(const TrustCheck&) = delete;
    TrustCheck& operator=(const TrustCheck&) = delete;
    ~TrustCheck() {
        data_.dwStateAction = WTD_STATEACTION_CLOSE;
        ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
    }

    LONG verify() {
        return ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
    }

    // The certificate that signed the file, once it verified.
    PCCERT_CONTEXT signing_certificate() const {
        CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(data_.hWVTStateData);
        if (provider == nullptr) return nullptr;
        CRYPT_PROVIDER_SGNR* signer = ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
        if (signer == nullptr) return nullptr;
        CRYPT_PROVIDER_CERT* certificate = ::WTHelperGetProvCertFromChain(signer, 0);
        return certificate != nullptr ? certificate->pCert : nullptr;
    }

  private:
    GUID action_ = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_FILE_INFO file_{};
    WINTRUST_DATA data_{};
};

std::string subject_of(PCCERT_CONTEXT certificate) {
    CERT_NAME_BLOB* name = &certificate->pCertInfo->Subject;
    const DWORD length = ::CertNameToStrW(X509_ASN_ENCODING, name, CERT_X500_NAME_STR, nullptr, 0);
    std::wstring text(length, L'\0');
    ::CertNameToStrW(X509_ASN_ENCODING, name, CERT_X500_NAME_STR, text.data(), length);
    if (!text.empty()) text.pop_back();  // the terminating zero
    return narrow(text);
}

std::optional<std::string> product_version(const std::filesystem::path& file) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return std::nullopt;
    std::vector<unsigned char> block(size);
    if (!::GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return std::nullopt;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_size = 0;
    if (!::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size) ||
        fixed == nullptr || fixed_size < sizeof(VS_FIXEDFILEINFO)) {
        return std::nullopt;
    }
    return std::to_string(HIWORD(fixed->dwProductVersionMS)) + "." +
           std::to_string(LOWORD(fixed->dwProductVersionMS)) + "." +
           std::to_string(HIWORD(fixed->dwProductVersionLS)) + "." +
           std::to_string(LOWORD(fixed->dwProductVersionLS));
}

// How long the revocation look-ups of the signature's certificates may take together.
constexpr auto kLongestCheck = std::chrono::seconds(60);

std::expected<AuthenticodeSigner, AuthenticodeFailure> verify_now(
    const std::filesystem::path& file) {
    TrustCheck check(file);
    const LONG status = check.verify();
    if (status != ERROR_SUCCESS) {
        const bool unsigned_file = status == TRUST_E_NOSIGNATURE ||
                                   status == TRUST_E_SUBJECT_FORM_UNKNOWN ||
                                   status == TRUST_E_PROVIDER_UNKNOWN;
        return std::unexpected(
            AuthenticodeFailure{unsigned_file, win32_error_text(static_cast<DWORD>(status))});
    }
    PCCERT_CONTEXT certificate = check.signing_certificate();
    if (certificate == nullptr) {
        return std::unexpected(AuthenticodeFailure{false, "no signing certificate"});
    }
    return AuthenticodeSigner{subject_of(certificate), product_version(file)};
}

}  // namespace

std::expected<AuthenticodeSigner, AuthenticodeFailure> verify_authenticode(
    const std::filesystem::path& file) {
    // The check asks the certificate authorities' servers whether a certificate was revoked;
    // a network that swallows those requests would hold the update for minutes. The check
    // runs on a thread of its own and is given up after a while, with that said.
    auto checked = finish_within(kLongestCheck, [file] { return verify_now(file); });
    if (!checked) {
        return std::unexpected(AuthenticodeFailure{
            false, "the certificate authorities' revocation servers did not answer within " +
                       std::to_string(kLongestCheck.count()) + " s"});
    }
    return std::move(*checked);
}

}  // namespace nimbrel
