#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "common/png_codec.h"

namespace nimbrel::linux_desktop {

// A picture in any format GDK's image loaders read (`mime_type`, e.g. "image/bmp"), as 8-bit
// RGBA rows from the top. A picture larger than kMaxPicturePixels is refused from its header,
// before the loader takes memory for its pixels. Any thread.
std::expected<RgbaImage, std::string> load_picture(const std::string& mime_type,
                                                   std::string_view body);

}  // namespace nimbrel::linux_desktop
