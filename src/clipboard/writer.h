#pragma once

#include <expected>
#include <string>

#include "clipboard/payloads.h"
#include "platform/clipboard_access.h"
#include "store/item_view.h"

namespace nimbrel {

inline constexpr std::string_view kImageFileMissing = "图片文件缺失";

// Puts a history entry back on the clipboard in the formats of its kind: text with its HTML,
// a file list, a picture, or plain text.
std::expected<void, std::string> write_item(ClipboardAccess& clipboard, const ItemView& view);

}  // namespace nimbrel
