#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

#include "update/ed25519.h"
#include "update/publisher_signature.h"

namespace nimbrel {
namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::expected<bool, std::string> ed25519_signature_valid(const Ed25519PublicKey& raw_key,
                                                         std::string_view message,
                                                         std::string_view signature) {
    const std::unique_ptr<EVP_PKEY, KeyDeleter> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw_key.data(), raw_key.size()));
    if (!key) return std::unexpected(std::string(kBadPublisherKey));
    const std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    // Ed25519 hashes the message itself: no digest is named, and the whole message is
    // verified in one call.
    const bool valid =
        context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(context.get(), bytes_of(signature), signature.size(), bytes_of(message),
                         message.size()) == 1;
    // Leave no stale error behind for the next OpenSSL user on this thread.
    if (!valid) ERR_clear_error();
    return valid;
}

}  // namespace nimbrel
