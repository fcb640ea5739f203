#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace nimbrel {

inline constexpr std::string_view kNoUpdatePublisher = "此版本未配置发布者证书，不能安装更新";

// Checks that the downloaded `update` (its path, and its bytes as read) comes from
// `publisher`, the publisher this build trusts, and answers the version the publisher vouches
// for. On Linux `publisher` is an Ed25519 public key and the signature a trailer of the file;
// on Windows it is the subject of the Authenticode certificate that must have signed it. Empty:
// no update is accepted.
std::expected<std::string, std::string> check_publisher(const std::filesystem::path& update,
                                                        std::string_view bytes,
                                                        std::string_view publisher);

}  // namespace nimbrel
