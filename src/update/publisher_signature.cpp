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

std::expected<void, std::string> verify_publisher_signature(std::string_view file,
                                                            std::string_view public_key_hex) {
    if (public_key_hex.empty()) return std::unexpected(std::string(kUpdatesDisabled));
    const auto raw_key = parse_key(public_key_hex);
    if (!raw_key) return std::unexpected(std::string(kBadPublisherKey));
    if (file.size() < kTrailerSize || !file.ends_with(kPublisherSignatureMarker)) {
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
    return {};
}

}  // namespace nimbrel
