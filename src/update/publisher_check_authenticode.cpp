/*
 * Verifies the Authenticode signature of the update on disk, then requires its subject to equal
 * the publisher and answers the version found with it; the byte view is unused.
 */
#include "platform/win32/authenticode.h"
#include "update/publisher_check.h"
#include "update/publisher_signature.h"

namespace nimbrel {

std::expected<std::string, std::string> check_publisher(const std::filesystem::path& update,
                                                        std::string_view,
                                                        std::string_view publisher) {
    if (publisher.empty()) return std::unexpected(std::string(kNoUpdatePublisher));
    auto signer = verify_authenticode(update);
    if (!signer) {
        if (signer.error().unsigned_file) return std::unexpected(std::string(kUnsignedUpdate));
        return std::unexpected(std::string(kBadUpdateSignature) + "：" + signer.error().reason);
    }
    // The match is exact, so a difference in case or spacing alone refuses the file.
    if (signer->subject != publisher) {
        return std::unexpected("更新文件的签名者“" + signer->subject +
                               "”不是本程序的发布者，已拒绝安装");
    }
    if (!signer->version) return std::unexpected(std::string(kBadSignedVersion));
    return *signer->version;
}

}  // namespace nimbrel
