#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/png_codec.h"

namespace nimbrel::linux_desktop {

// Whether pictures of this type are recorded: the raster types people copy (JPEG, GIF, BMP,
// TIFF, WebP; PNG is read apart). Others that a loader reads, such as SVG, are left out: a
// drawing's filters can take minutes and gigabytes to render.
bool is_recorded_picture_type(std::string_view mime_type);

// A picture of a recorded type (`mime_type`, e.g. "image/bmp") as 8-bit RGBA rows from the
// top. A picture larger than kMaxPicturePixels, or whose header claims more pixels than its
// bytes can hold (a file that ends early), is refused from its header, before the loader takes
// memory for its pixels. Any thread.
std::expected<RgbaImage, std::string> load_picture(const std::string& mime_type,
                                                   std::string_view body);

}  // namespace nimbrel::linux_desktop
