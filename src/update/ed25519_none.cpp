#include "update/ed25519.h"

namespace nimbrel {

// The Windows program checks its updates' publisher with Authenticode, not Ed25519; its build
// refuses a publisher key, so this is reached only by a misconfigured build.
std::expected<bool, std::string> ed25519_signature_valid(const Ed25519PublicKey&, std::string_view,
                                                         std::string_view) {
    return std::unexpected(std::string("此版本不支持 Ed25519 发布者签名"));
}

}  // namespace nimbrel
