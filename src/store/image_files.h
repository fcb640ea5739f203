#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/png_codec.h"

namespace nimbrel {

inline constexpr std::uint32_t kThumbnailSize = 240;
inline constexpr std::string_view kImageSizeMismatch = "图片尺寸与数据长度不匹配";

struct ImageFileNames {
    std::string image_file;  // "<id>.png"
    std::string thumb_file;  // "<id>_t.png"
};

std::string full_image_name(std::int64_t id);
std::string thumbnail_name(std::int64_t id);

// Writes the full-size PNG and the 240x240 thumbnail of an RGBA capture into `images_dir`.
// Pixel bytes beyond width*height*4 are ignored; fewer fail with kImageSizeMismatch.
std::expected<ImageFileNames, std::string> write_image_files(
    const std::filesystem::path& images_dir, std::int64_t id, std::uint64_t width,
    std::uint64_t height, std::span<const std::uint8_t> pixels, PngScratch& scratch);

// Area-averaging resize of an RGBA picture to 240x240 (aspect ratio not kept).
std::vector<std::uint8_t> make_thumbnail(std::uint64_t width, std::uint64_t height,
                                         std::span<const std::uint8_t> pixels);

// Deletes each name inside `images_dir`; every failure is ignored.
void remove_image_files(const std::filesystem::path& images_dir,
                        std::span<const std::string> names);

// Deletes what an interrupted capture left in `images_dir`: unfinished "<id>.png.tmp" files,
// and pictures named like the program's ("<id>.png", "<id>_t.png") that no entry of `kept`
// names. Any other file stays; every failure is ignored.
void remove_leftover_image_files(const std::filesystem::path& images_dir,
                                 std::span<const std::string> kept);

}  // namespace nimbrel
