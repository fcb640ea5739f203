// Writing and deleting the two PNG files of an image entry.
#include "store/image_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/file_io.h"
#include "common/png_codec.h"
#include "system_texts.h"
#include "test_support.h"

namespace nimbrel {
namespace {

// Byte i is (i * 7 + 3) mod 256: 3, 10, 17 and so on. As 7 is odd, a value comes back only after
// 256 bytes, so shifted bytes, mixed-up channels or swapped rows change the comparison in these
// small pictures.
std::vector<std::uint8_t> numbered_pixels(std::size_t count) {
    std::vector<std::uint8_t> pixels(count);
    for (std::size_t i = 0; i < count; ++i) {
        pixels[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return pixels;
}

class ImageFiles : public ::testing::Test {
  protected:
    // A failed read or decode is recorded as a test failure and gives an empty image. The caller
    // then carries on, and its own comparisons fail too.
    RgbaImage decode(const std::string& name) {
        auto bytes = read_whole_file(dir / name);
        EXPECT_TRUE(bytes) << bytes.error();
        // EXPECT_TRUE does not stop the test, so this return keeps bytes->data() below from being
        // used without a value.
        if (!bytes) return {};
        auto image = decode_png_rgba(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
        EXPECT_TRUE(image) << image.error();
        return image ? std::move(*image) : RgbaImage{};
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir / name); }

    testing::TempDir dir;
    PngScratch scratch;
};

TEST_F(ImageFiles, NamesAreTheDecimalId) {
    EXPECT_EQ(full_image_name(12), "12.png");
    EXPECT_EQ(thumbnail_name(12), "12_t.png");
    EXPECT_EQ(full_image_name(0), "0.png");
    EXPECT_EQ(thumbnail_name(-5), "-5_t.png");
    EXPECT_EQ(full_image_name(std::numeric_limits<std::int64_t>::max()), "9223372036854775807.png");
}

TEST_F(ImageFiles, WritesTheFullPictureAndItsThumbnail) {
    // Width and height differ on purpose: 7 x 5 x 4 is 140 bytes, and a writer that swapped the
    // two would give a 5 x 7 picture.
    const auto pixels = numbered_pixels(7 * 5 * 4);
    auto names = write_image_files(dir.path(), 12, 7, 5, pixels, scratch);
    ASSERT_TRUE(names) << names.error();
    EXPECT_EQ(names->image_file, "12.png");
    EXPECT_EQ(names->thumb_file, "12_t.png");

    const RgbaImage full = decode("12.png");
    EXPECT_EQ(full.width, 7u);
    EXPECT_EQ(full.height, 5u);
    EXPECT_EQ(full.pixels, pixels);

    const RgbaImage thumb = decode("12_t.png");
    EXPECT_EQ(thumb.width, kThumbnailSize);
    EXPECT_EQ(thumb.height, kThumbnailSize);
    // The expected thumbnail comes from make_thumbnail itself, so this checks what was stored in
    // the file, not whether the scaling is good.
    EXPECT_EQ(thumb.pixels, make_thumbnail(7, 5, pixels));
}

TEST_F(ImageFiles, IgnoresBytesBeyondThePicture) {
    // 3 x 2 pixels need 24 bytes and 33 are given. The surplus is accepted and must not reach
    // either picture.
    auto pixels = numbered_pixels(3 * 2 * 4 + 9);
    ASSERT_TRUE(write_image_files(dir.path(), 4, 3, 2, pixels, scratch));
    pixels.resize(3 * 2 * 4);
    EXPECT_EQ(decode("4.png").pixels, pixels);
    EXPECT_EQ(decode("4_t.png").pixels, make_thumbnail(3, 2, pixels));
}

TEST_F(ImageFiles, RejectsSizesTheBytesDoNotCover) {
    const auto pixels = numbered_pixels(64);
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Wrapped 64-bit arithmetic would let the last three through: 2^62 * 4 and 2^32 * 2^32 both
    // wrap to 0, and kMax * kMax wraps to 1, so 4 bytes would seem enough. The size check has to
    // notice the overflow itself.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> sizes = {
        {4, 5},                                            // 80 bytes needed, 64 given
        {std::uint64_t{1} << 62, 1},                       // width * 4 overflows
        {std::uint64_t{1} << 32, std::uint64_t{1} << 32},  // the product overflows
        {kMax, kMax}};
    for (const auto& [width, height] : sizes) {
        auto result = write_image_files(dir.path(), 1, width, height, pixels, scratch);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), kImageSizeMismatch) << width << "x" << height;
    }
    // Checked once after the loop: none of the rejected sizes may leave a file, not even an empty
    // one.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(ImageFiles, AnEmptyPictureIsAnEncoderError) {
    // A width of 0 needs 0 bytes, so the 8 given pass the size check and the failure comes from a
    // later step. Its text is not fixed here, just that it exists and differs from the size error.
    auto result = write_image_files(dir.path(), 1, 0, 5, numbered_pixels(8), scratch);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error(), kImageSizeMismatch);
    EXPECT_FALSE(result.error().empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(ImageFiles, FileErrorsCarryTheSystemTextAndKeepTheFullPicture) {
    const auto pixels = numbered_pixels(2 * 2 * 4);
    // The target folder has to exist already; the call reports it missing and does not create it.
    auto missing_dir = write_image_files(dir / "missing", 3, 2, 2, pixels, scratch);
    ASSERT_FALSE(missing_dir);
    EXPECT_EQ(missing_dir.error(), testing::missing_folder_text());

    // The thumbnail's name is taken by a directory: only the second write fails.
    std::filesystem::create_directory(dir / "3_t.png");
    auto blocked = write_image_files(dir.path(), 3, 2, 2, pixels, scratch);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), testing::folder_in_the_way_text());
    // The full picture is written first and is not rolled back when the thumbnail fails. A caller
    // that gets an error may therefore still have a file to delete.
    EXPECT_EQ(decode("3.png").pixels, pixels);
}

TEST_F(ImageFiles, RemoveDeletesListedNamesAndIgnoresEverythingElse) {
    for (const char* name : {"1.png", "1_t.png", "2.png", "keep.png"}) {
        testing::write_text(dir / name, "x");
    }
    std::filesystem::create_directory(dir / "images");
    testing::write_text(dir / "images" / "inner.png", "x");

    // Missing names, an empty name (the directory itself) and names that leave the directory
    // are all skipped without complaint.
    const std::vector<std::string> names = {"1.png", "1_t.png",     "9.png", "",     ".",
                                            "..",    "../keep.png", "/tmp",  "2.png"};
    // Seen from images, "../keep.png" names a file that does exist, so this call would delete
    // keep.png if such names were followed. The second call does the real deletions.
    remove_image_files(dir / "images", names);
    remove_image_files(dir.path(), names);
    EXPECT_FALSE(exists("1.png"));
    EXPECT_FALSE(exists("1_t.png"));
    EXPECT_FALSE(exists("2.png"));
    EXPECT_TRUE(exists("keep.png"));
    EXPECT_TRUE(exists("images/inner.png"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
}

}  // namespace
}  // namespace nimbrel
