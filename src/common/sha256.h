#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace nimbrel {

// Incremental SHA-256 (FIPS 180-4) on top of the system's cryptography (OpenSSL on Linux,
// BCrypt on Windows); each Sha256 owns its own context.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const std::byte> bytes);
    void update(std::string_view bytes);
    std::array<std::uint8_t, 32> finish();

  private:
    void* context_;  // EVP_MD_CTX or BCRYPT_HASH_HANDLE, opaque so callers need no such header
};

// 64 lower-case hexadecimal digits of a SHA-256 digest.
std::string to_hex(std::span<const std::uint8_t> digest);

std::string sha256_hex(std::string_view bytes);

}  // namespace nimbrel
