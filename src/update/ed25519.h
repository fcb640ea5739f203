#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

namespace nimbrel {

using Ed25519PublicKey = std::array<unsigned char, 32>;

// True when `signature` (64 bytes) is `key`'s Ed25519 signature of `message`; an error when
// the key is not a valid Ed25519 key or this build has no Ed25519 at all.
std::expected<bool, std::string> ed25519_signature_valid(const Ed25519PublicKey& key,
                                                         std::string_view message,
                                                         std::string_view signature);

}  // namespace nimbrel
