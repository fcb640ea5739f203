/*
 * Verifies an update held in memory and compares version numbers. The trailer is peeled from the
 * end: the marker is checked first, then the signature over the bytes before it, and only then is
 * the version at the tail of those signed bytes cut out and its shape checked. An error from the
 * Ed25519 call is passed on as it is, apart from the answer that the signature is invalid.
 * is_later_version works separately, on two version texts.
 */
#include "update/publisher_signature.h"

#include <array>
#include <optional>

#include "update/ed25519.h"

namespace nimbrel {
namespace {

constexpr std::size_t kPublicKeySize = std::tuple_size_v<Ed25519PublicKey>;
constexpr std::size_t kTrailerSize = kPublisherSignatureSize + kPublisherSignatureMarker.size();

// Numbers joined by single dots, e.g. "1.10.2".
bool is_version(std::string_view text) {
    if (text.empty() || text.front() == '.' || text.back() == '.') return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Reading text[i + 1] stays in range because a trailing dot was refused above.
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

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<Ed25519PublicKey> parse_key(std::string_view hex) {
    if (hex.size() != 2 * kPublicKeySize) return std::nullopt;
    Ed25519PublicKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = hex_digit(hex[2 * i]);
        const int low = hex_digit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        key[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return key;
}

}  // namespace

std::expected<std::string, std::string> verify_publisher_signature(
    std::string_view file, std::string_view public_key_hex) {
    if (public_key_hex.empty()) return std::unexpected(std::string(kUpdatesDisabled));
    const auto raw_key = parse_key(public_key_hex);
    if (!raw_key) return std::unexpected(std::string(kBadPublisherKey));
    // The extra byte is the version's length, so 73 bytes is the least accepted and back() below
    // has a byte to read.
    if (file.size() < kTrailerSize + 1 || !file.ends_with(kPublisherSignatureMarker)) {
        return std::unexpected(std::string(kUnsignedUpdate));
    }
    const std::string_view signed_bytes = file.substr(0, file.size() - kTrailerSize);
    const std::string_view signature = file.substr(signed_bytes.size(), kPublisherSignatureSize);

    const auto valid = ed25519_signature_valid(*raw_key, signed_bytes, signature);
    if (!valid) return std::unexpected(valid.error());
    if (!*valid) return std::unexpected(std::string(kBadUpdateSignature));
    // Read only once the signature holds: before, these bytes may be anyone's.
    const auto version_size = static_cast<unsigned char>(signed_bytes.back());
    // The second test keeps the subtraction below from wrapping. A length of 0 passes here and is
    // refused by is_version as empty text.
    if (version_size > kMaxSignedVersionSize || version_size + 1U > signed_bytes.size()) {
        return std::unexpected(std::string(kBadSignedVersion));
    }
    const std::string_view version =
        signed_bytes.substr(signed_bytes.size() - 1 - version_size, version_size);
    if (!is_version(version)) return std::unexpected(std::string(kBadSignedVersion));
    return std::string(version);
}

// Compares digit strings without converting them, so long numbers cannot overflow: with leading
// zeros gone, more digits means larger. For "1.10" and "1.9" the second round sees "10" and "9"
// and answers true.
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
