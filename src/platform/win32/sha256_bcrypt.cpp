#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <stdexcept>

#include "common/sha256.h"

namespace nimbrel {
namespace {

// Opening the algorithm is the expensive part; the provider handle is thread-safe to share
// and lives as long as the process.
BCRYPT_ALG_HANDLE sha256_algorithm() {
    static const BCRYPT_ALG_HANDLE algorithm = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        if (!BCRYPT_SUCCESS(
                ::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
            return BCRYPT_ALG_HANDLE{nullptr};
        }
        return handle;
    }();
    return algorithm;
}

BCRYPT_HASH_HANDLE hash(void* p) {
    return static_cast<BCRYPT_HASH_HANDLE>(p);
}

void hash_data(void* context, const void* data, std::size_t size) {
    // BCryptHashData takes at most 4 GiB per call.
    const auto* bytes = static_cast<const UCHAR*>(data);
    while (size > 0) {
        const ULONG part = size > 0x8000'0000U ? 0x8000'0000U : static_cast<ULONG>(size);
        ::BCryptHashData(hash(context), const_cast<UCHAR*>(bytes), part, 0);
        bytes += part;
        size -= part;
    }
}

}  // namespace

Sha256::Sha256() : context_(nullptr) {
    BCRYPT_HASH_HANDLE handle = nullptr;
    if (sha256_algorithm() == nullptr ||
        !BCRYPT_SUCCESS(
            ::BCryptCreateHash(sha256_algorithm(), &handle, nullptr, 0, nullptr, 0, 0))) {
        throw std::runtime_error("SHA-256 is not available");
    }
    context_ = handle;
}

Sha256::~Sha256() {
    ::BCryptDestroyHash(hash(context_));
}

void Sha256::update(std::span<const std::byte> bytes) {
    hash_data(context_, bytes.data(), bytes.size());
}

void Sha256::update(std::string_view bytes) {
    hash_data(context_, bytes.data(), bytes.size());
}

std::array<std::uint8_t, 32> Sha256::finish() {
    std::array<std::uint8_t, 32> digest{};
    ::BCryptFinishHash(hash(context_), digest.data(), static_cast<ULONG>(digest.size()), 0);
    return digest;
}

}  // namespace nimbrel
