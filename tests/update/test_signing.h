/*
 * Makes the bytes the updater tests work on. A fake program is filled up so that, once the
 * version, its length byte, the signature and the marker are appended, the whole has exactly the
 * size asked for. Signing and the public hex text use one key pair held in memory, so a test
 * decides whether a build verifies by the key it signs with.
 */
#pragma once

// Throwaway publisher keys and signed fake builds for the updater tests.
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/sha256.h"
#include "update/executable_format.h"
#include "update/publisher_signature.h"

namespace nimbrel::testing {

class PublisherKey {
  public:
    PublisherKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
        // OpenSSL reports failure with a null key; throwing here keeps the other methods from ever
        // working on one.
        if (!key_) throw std::runtime_error("Ed25519 key generation failed");
    }

    std::string public_hex() const {
        unsigned char raw[32];
        std::size_t size = sizeof raw;
        EVP_PKEY_get_raw_public_key(key_.get(), raw, &size);
        return to_hex({raw, size});
    }

    std::string sign(std::string_view bytes) const {
        const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                              EVP_MD_CTX_free);
        std::string signature(kPublisherSignatureSize, '\0');
        std::size_t size = signature.size();
        // The digest argument is null because Ed25519 does its own hashing. For the same reason
        // the message goes in whole with one EVP_DigestSign call, not piece by piece. `size`
        // enters as the room available and leaves as the length written.
        if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                           reinterpret_cast<const unsigned char*>(bytes.data()),
                           bytes.size()) != 1) {
            throw std::runtime_error("Ed25519 signing failed");
        }
        return signature;
    }

    // The bytes followed by the version and the signature trailer, as tools/sign-release.sh
    // writes it.
    std::string signed_file(std::string bytes, std::string_view version = kSignedVersion) const {
        // The length follows the version, so a reader can work backwards from the end of the file:
        // "99.0.0" is followed by the byte 6. One byte holds it, so a version may have at most 255
        // characters. The signature covers program, version and length, but not the marker.
        std::string message = bytes + std::string(version) + static_cast<char>(version.size());
        const std::string signature = sign(message);
        return message + signature + std::string(kPublisherSignatureMarker);
    }

    // Later than any version the tests run as.
    static constexpr std::string_view kSignedVersion = "99.0.0";

  private:
    struct Free {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    std::unique_ptr<EVP_PKEY, Free> key_;
};

// Bytes that start like this system's executables (or with `header`), `size` bytes in all.
inline std::string fake_program(std::size_t size, std::string_view header = kExecutableMagic) {
    std::string bytes(header);
    bytes.reserve(size);
    // The filling depends on the position alone, so each run gets the same bytes: position 4 holds
    // 4 * 131 % 251 = 22.
    while (bytes.size() < size)
        bytes += static_cast<char>(bytes.size() * 131 % 251);
    // Matters when the header alone is longer than `size`: it is cut to fit.
    bytes.resize(size);
    return bytes;
}

// A signed build of exactly `size` bytes, version and trailer included.
inline std::string signed_build(const PublisherKey& key, std::size_t size,
                                std::string_view header = kExecutableMagic,
                                std::string_view version = PublisherKey::kSignedVersion) {
    // `size` must be at least this much, because the subtraction below is unsigned and would wrap
    // round.
    const std::size_t trailer =
        version.size() + 1 + kPublisherSignatureSize + kPublisherSignatureMarker.size();
    return key.signed_file(fake_program(size - trailer, header), version);
}

inline std::string base64(std::string_view bytes) {
    // EVP_EncodeBlock also writes a closing zero byte, which its result does not count. One input
    // byte needs 4 * 1 + 1 = 5 bytes of room and is then cut to 4.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

}  // namespace nimbrel::testing
