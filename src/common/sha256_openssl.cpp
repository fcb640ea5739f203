/*
 * Implements Sha256 over OpenSSL's EVP calls: construction starts the digest, each update feeds it
 * more bytes in order, and finish yields the 32-byte result.
 */
#include "common/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace nimbrel {
namespace {

const EVP_MD* sha256_algorithm() {
    // Fetching is expensive (a provider look-up); the fetched object is immutable and
    // thread-safe to share.
    static const EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return algorithm;
}

EVP_MD_CTX* ctx(void* p) {
    return static_cast<EVP_MD_CTX*>(p);
}

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    // The checks short-circuit, so EVP_DigestInit_ex never sees a null context or algorithm.
    if (context_ == nullptr || sha256_algorithm() == nullptr ||
        EVP_DigestInit_ex(ctx(context_), sha256_algorithm(), nullptr) != 1) {
        // A throwing constructor skips the destructor, so the context is freed here; null is
        // accepted.
        EVP_MD_CTX_free(ctx(context_));
        throw std::runtime_error("SHA-256 is not available");
    }
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(ctx(context_));
}

void Sha256::update(std::span<const std::byte> bytes) {
    EVP_DigestUpdate(ctx(context_), bytes.data(), bytes.size());
}

void Sha256::update(std::string_view bytes) {
    EVP_DigestUpdate(ctx(context_), bytes.data(), bytes.size());
}

std::array<std::uint8_t, 32> Sha256::finish() {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    // Ends the digest: the context takes no further update afterwards.
    EVP_DigestFinal_ex(ctx(context_), digest.data(), &length);
    return digest;
}

}  // namespace nimbrel
