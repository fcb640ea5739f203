#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/clipboard_access.h"
#include "store/item_view.h"

namespace nimbrel {

inline constexpr std::string_view kImageFileMissing = "图片文件缺失";
inline constexpr std::string_view kEmptyFileList = "文件列表为空";

// Puts a history entry back on the clipboard in the formats of its kind: text with its HTML,
// a file list, a picture, or plain text.
std::expected<void, std::string> write_item(ClipboardAccess& clipboard, const ItemView& view);

}  // namespace nimbrel
