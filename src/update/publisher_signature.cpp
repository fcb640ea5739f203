#include "update/publisher_signature.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <array>
#include <memory>
#include <optional>

namespace nimbrel {
namespace {

constexpr std::size_t kPublicKeySize = 32;
constexpr std::size_t kTrailerSize = kPublisherSignatureSize + kPublisherSignatureMarker.size();

// Numbers joined by single dots, e.g. "1.10.2".
bool is_version(std::string_view text) {
    if (text.empty() || text.front() == '.' || text.back() == '.') return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' ? text[i + 1] == '.' : (c < '0' || c > '9')) return false;
    }
    return true;
}

// The next dot-separated number of `version`, without leading zeros; "" when none is left.
std::string_view next_number(std::string_view& version) {
    const std::size_t dot = version.find('.');
    std::string_view number = version.substr(0, dot);
    version = dot == std::string_view::npos ? std::string_view() : version.substr(dot + 1);
    while (!number.empty() && number.front() == '0')
        number.remove_prefix(1);
    return number;
}

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::array<unsigned char, kPublicKeySize>> parse_key(std::string_view hex) {
    if (hex.size() != 2 * kPublicKeySize) return std::nullopt;
    std::array<unsigned char, kPublicKeySize> key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = hex_digit(hex[2 * i]);
        const int low = hex_digit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        key[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return key;
}

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::expected<std::string, std::string> verify_publisher_signature(
    std::string_view file, std::string_view public_key_hex) {
    if (public_key_hex.empty()) return std::unexpected(std::string(kUpdatesDisabled));
    const auto raw_key = parse_key(public_key_hex);
    if (!raw_key) return std::unexpected(std::string(kBadPublisherKey));
    if (file.size() < kTrailerSize + 1 || !file.ends_with(kPublisherSignatureMarker)) {
        return std::unexpected(std::string(kUnsignedUpdate));
    }
    const std::string_view signed_bytes = file.substr(0, file.size() - kTrailerSize);
    const std::string_view signature = file.substr(signed_bytes.size(), kPublisherSignatureSize);

    const std::unique_ptr<EVP_PKEY, KeyDeleter> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw_key->data(), raw_key->size()));
    if (!key) return std::unexpected(std::string(kBadPublisherKey));
    const std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    // Ed25519 hashes the message itself: no digest is named, and the whole file is verified
    // in one call.
    if (!context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestVerify(context.get(), bytes_of(signature), signature.size(),
                         bytes_of(signed_bytes), signed_bytes.size()) != 1) {
        // Leave no stale error behind for the next OpenSSL user on this thread.
        ERR_clear_error();
        return std::unexpected(std::string(kBadUpdateSignature));
    }
    // Read only once the signature holds: before, these bytes may be anyone's.
    const auto version_size = static_cast<unsigned char>(signed_bytes.back());
    if (version_size > kMaxSignedVersionSize || version_size + 1U > signed_bytes.size()) {
        return std::unexpected(std::string(kBadSignedVersion));
    }
    const std::string_view version =
        signed_bytes.substr(signed_bytes.size() - 1 - version_size, version_size);
    if (!is_version(version)) return std::unexpected(std::string(kBadSignedVersion));
    return std::string(version);
}

bool is_later_version(std::string_view candidate, std::string_view current) {
    while (!candidate.empty() || !current.empty()) {
        const std::string_view a = next_number(candidate);
        const std::string_view b = next_number(current);
        if (a.size() != b.size()) return a.size() > b.size();
        if (a != b) return a > b;
    }
    return false;
}

}  // namespace nimbrel
