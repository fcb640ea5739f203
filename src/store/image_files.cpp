/*
 * Stores an RGBA capture as a full-size PNG plus a thumbnail, both named after the entry's id, and
 * deletes such files again. write_image_files checks the pixel count, then passes each picture to
 * write_png, which encodes it into the shared scratch and puts it in place through a temporary
 * file. Removal goes by name: one function deletes the names it is given, the other walks the
 * directory and deletes pictures missing from a list to keep. The naming functions and the pattern
 * that walk recognises must change together.
 */
#include "store/image_files.h"

#include <limits>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "common/file_io.h"
#include "platform/file_replace.h"

namespace nimbrel {
namespace {

// Only a bare file name is "inside" the images directory. An empty name would address the
// directory itself, and "../x" or an absolute path somewhere else.
bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    const std::filesystem::path path(name);
    // For "a/b.png" filename() is "b.png", which differs from the whole path, so the name is
    // refused.
    return path.filename() == path && !path.has_root_path();
}

std::expected<void, std::string> write_png(const std::filesystem::path& path, std::uint64_t width,
                                           std::uint64_t height,
                                           std::span<const std::uint8_t> pixels,
                                           PngScratch& scratch) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    // The casts below keep only the low 32 bits: without this check a width of 4294967297 would be
    // encoded as 1.
    if (width > kMax || height > kMax) {
        return std::unexpected("PNG image size out of range: " + std::to_string(width) + "x" +
                               std::to_string(height));
    }
    auto encoded = encode_png_rgba(static_cast<std::uint32_t>(width),
                                   static_cast<std::uint32_t>(height), pixels, scratch);
    if (!encoded) return encoded;
    // Like the store file: whole or absent after a crash, and the user's alone.
    std::filesystem::path temporary = path;
    // Gives "7.png.tmp", a form is_program_picture_name recognises, so a leftover can be found and
    // deleted later.
    temporary += ".tmp";
    return replace_file_atomically(path, temporary, scratch.encoded);
}

}  // namespace

std::string full_image_name(std::int64_t id) {
    return std::to_string(id) + ".png";
}

std::string thumbnail_name(std::int64_t id) {
    return std::to_string(id) + "_t.png";
}

std::expected<ImageFileNames, std::string> write_image_files(
    const std::filesystem::path& images_dir, std::int64_t id, std::uint64_t width,
    std::uint64_t height, std::span<const std::uint8_t> pixels, PngScratch& scratch) {
    ImageFileNames names{full_image_name(id), thumbnail_name(id)};

    std::uint64_t byte_count = 0;
    // Both products are checked because a wrapped one could look small enough to pass. A 2x3
    // picture needs 2 * 4 * 3 = 24 bytes: of 30 the first 24 are used, and 23 fail.
    if (__builtin_mul_overflow(width, std::uint64_t{4}, &byte_count) ||
        __builtin_mul_overflow(byte_count, height, &byte_count) || byte_count > pixels.size()) {
        return std::unexpected(std::string(kImageSizeMismatch));
    }
    const auto picture = pixels.first(static_cast<std::size_t>(byte_count));

    if (auto written = write_png(images_dir / names.image_file, width, height, picture, scratch);
        !written) {
        return std::unexpected(std::move(written.error()));
    }
    // A failure from here on leaves the full-size file in place; the caller owns the clean-up.
    const std::vector<std::uint8_t> thumbnail = make_thumbnail(width, height, picture);
    if (auto written = write_png(images_dir / names.thumb_file, kThumbnailSize, kThumbnailSize,
                                 thumbnail, scratch);
        !written) {
        return std::unexpected(std::move(written.error()));
    }
    return names;
}

void remove_image_files(const std::filesystem::path& images_dir,
                        std::span<const std::string> names) {
    for (const std::string& name : names) {
        if (!is_plain_file_name(name)) continue;
        // The error_code overload does not throw, so one failed deletion does not stop the rest.
        std::error_code ignored;
        std::filesystem::remove(images_dir / name, ignored);
    }
}

namespace {

// "<digits>.png" or "<digits>_t.png", optionally with ".tmp" after it.
bool is_program_picture_name(std::string_view name, bool& temporary) {
    // Suffixes come off from the right: "12_t.png.tmp" becomes "12_t.png", "12_t", then "12",
    // which is all digits. "_t.png" ends up empty and is refused.
    temporary = name.ends_with(".tmp");
    if (temporary) name.remove_suffix(4);
    if (!name.ends_with(".png")) return false;
    name.remove_suffix(4);
    if (name.ends_with("_t")) name.remove_suffix(2);
    return !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

void remove_leftover_image_files(const std::filesystem::path& images_dir,
                                 std::span<const std::string> kept) {
    // The set holds views into `kept`, not copies of the names.
    const std::unordered_set<std::string_view> named(kept.begin(), kept.end());
    std::error_code error;
    // Paths are gathered first because it is unspecified how an iterator sees files deleted during
    // its walk.
    std::vector<std::filesystem::path> leftovers;
    for (std::filesystem::directory_iterator entry(images_dir, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        bool temporary = false;
        if (!is_program_picture_name(name, temporary)) continue;
        // A temporary file goes whatever `kept` says, so this must not run while a picture is
        // being written.
        if (temporary || !named.contains(name)) leftovers.push_back(entry->path());
    }
    for (const auto& path : leftovers)
        std::filesystem::remove(path, error);
}

}  // namespace nimbrel
