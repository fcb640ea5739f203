#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace nimbrel {

// Who signed a file, as Windows vouches for it, and the version its resources declare.
struct AuthenticodeSigner {
    // The signing certificate's subject as Windows writes it (X.500, e.g.
    // "CN=Corvalent, O=Corvalent, C=DE").
    std::string subject;
    // The product version of the file's version resource ("1.2.0.0"); none without one.
    std::optional<std::string> version;
};

struct AuthenticodeFailure {
    bool unsigned_file = false;  // no signature at all, as opposed to a bad one
    std::string reason;          // the system's text
};

// Checks the file's Authenticode signature with WinVerifyTrust (the file's hash, the chain up
// to a trusted root, revocation of every certificate below the root, validity at signing time
// where the signature is timestamped, now otherwise), for a minute at most.
std::expected<AuthenticodeSigner, AuthenticodeFailure> verify_authenticode(
    const std::filesystem::path& file);

}  // namespace nimbrel
