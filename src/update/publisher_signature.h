#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace nimbrel {

// A published build carries its version and its publisher's signature at its end:
//   <executable bytes><version><1 byte: the version's length>
//   <64-byte Ed25519 signature over all of the above><8-byte marker>
// tools/sign-release.sh appends it; the loader ignores bytes after the program's segments, so
// the signed file runs as it is. The version is signed with the bytes so that an older build,
// signed in its day, cannot be passed off as an update.
inline constexpr std::size_t kPublisherSignatureSize = 64;
inline constexpr std::string_view kPublisherSignatureMarker = "NIMBSIG2";
inline constexpr std::size_t kMaxSignedVersionSize = 32;

inline constexpr std::string_view kUpdatesDisabled = "此版本未配置发布者公钥，不能安装更新";
inline constexpr std::string_view kBadPublisherKey = "发布者公钥格式错误（应为 64 位十六进制数字）";
inline constexpr std::string_view kUnsignedUpdate = "更新文件没有发布者签名，已拒绝安装";
inline constexpr std::string_view kBadUpdateSignature =
    "更新文件的发布者签名无效（文件已损坏或不是本程序发布者的版本），已拒绝安装";

inline constexpr std::string_view kBadSignedVersion = "更新文件签名中的版本号无效，已拒绝安装";

// Checks that `file` ends with a valid trailer made with the private half of `public_key_hex`
// (an Ed25519 public key, 32 bytes as 64 hex digits) and answers the version it signs: numbers
// joined by dots. An empty key means this build accepts no update at all.
std::expected<std::string, std::string> verify_publisher_signature(std::string_view file,
                                                                   std::string_view public_key_hex);

// True when `candidate` is a later version than `current`: dot-separated numbers compared one
// by one as numbers, a missing one counting as 0 ("1.10" is after "1.9", "1.0.0" equals "1").
bool is_later_version(std::string_view candidate, std::string_view current);

}  // namespace nimbrel
