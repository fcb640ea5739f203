// Pictures in formats other than PNG, as other programs put them on the clipboard.
#include "linux/picture_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace nimbrel::linux_desktop {
namespace {

void put_le(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A 24-bit bottom-up BMP file whose header claims `width` x `height`, with `pixels` (BGR rows
// already padded) after it.
std::string bmp(std::uint32_t width, std::uint32_t height, const std::string& pixels) {
    std::string file = "BM";
    put_le(file, static_cast<std::uint32_t>(54 + pixels.size()), 4);
    put_le(file, 0, 4);
    put_le(file, 54, 4);
    put_le(file, 40, 4);
    put_le(file, width, 4);
    put_le(file, height, 4);
    put_le(file, 1, 2);
    put_le(file, 24, 2);
    put_le(file, 0, 4);  // no compression
    put_le(file, static_cast<std::uint32_t>(pixels.size()), 4);
    put_le(file, 2835, 4);
    put_le(file, 2835, 4);
    put_le(file, 0, 4);
    put_le(file, 0, 4);
    return file + pixels;
}

// A GIF whose screen and only image claim `size` x `size` pixels: 35 bytes.
std::string gif_bomb(std::uint32_t size = 20000) {
    std::string file = "GIF89a";
    put_le(file, size, 2);
    put_le(file, size, 2);
    file += std::string("\x00\x00\x00", 3);  // no colour table
    file += ',';
    put_le(file, 0, 4);
    put_le(file, size, 2);
    put_le(file, size, 2);
    file += std::string("\x00\x02\x02\x4c\x01\x00\x3b", 7);
    return file;
}

TEST(PictureLoader, ReadsABitmapAsRgbaRowsFromTheTop) {
    // Bottom row blue, top row red; each row two pixels and two bytes of padding.
    const std::string rows = std::string("\xff\x00\x00\xff\x00\x00\x00\x00", 8) +
                             std::string("\x00\x00\xff\x00\x00\xff\x00\x00", 8);
    const auto image = load_picture("image/bmp", bmp(2, 2, rows));
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 2U);
    EXPECT_EQ(image->height, 2U);
    EXPECT_EQ(std::vector<std::uint8_t>(image->pixels.begin(), image->pixels.begin() + 4),
              (std::vector<std::uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(std::vector<std::uint8_t>(image->pixels.end() - 4, image->pixels.end()),
              (std::vector<std::uint8_t>{0, 0, 255, 255}));
}

TEST(PictureLoader, HugeOrTruncatedPicturesAreRefusedFromTheHeader) {
    constexpr const char* kTooLarge = "the clipboard's picture is too large: 20000x20000";
    // Under the pixel cap, but a few dozen bytes claiming a gigabyte of pixels: the loaders
    // would fill in what is missing.
    constexpr const char* kEndsEarly = "the clipboard's picture ends before its 11585x11585 pixels";
    const struct {
        const char* type;
        std::string body;
        const char* error;
    } cases[] = {
        {"image/bmp", bmp(20000, 20000, std::string(1026, '\0')), kTooLarge},
        {"image/gif", gif_bomb(), kTooLarge},
        {"image/bmp", bmp(11585, 11585, std::string(100, '\0')), kEndsEarly},
        {"image/gif", gif_bomb(11585), kEndsEarly},
    };
    for (const auto& bomb : cases) {
        SCOPED_TRACE(bomb.type);
        const auto image = load_picture(bomb.type, bomb.body);
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error(), bomb.error);
    }
}

TEST(PictureLoader, OnlyRasterTypesAreRecorded) {
    for (const char* type : {"image/jpeg", "image/gif", "image/bmp", "image/tiff", "image/webp"}) {
        EXPECT_TRUE(is_recorded_picture_type(type)) << type;
    }
    // A drawing's filters can take minutes and gigabytes to render.
    const std::string blur =
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="9000" height="9000">)svg"
        R"svg(<filter id="b"><feGaussianBlur stdDeviation="900"/></filter>)svg"
        R"svg(<rect width="9000" height="9000" filter="url(#b)"/></svg>)svg";
    for (const char* type : {"image/svg+xml", "image/x-portable-anymap", "image/x-icon"}) {
        EXPECT_FALSE(is_recorded_picture_type(type)) << type;
    }
    const auto image = load_picture("image/svg+xml", blur);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error(), "pictures of the type image/svg+xml are not recorded");

    // What the clipboard reader looks for among an owner's targets: the installed loaders'
    // recorded types, each once, never a drawing.
    const std::vector<std::string> loadable = loadable_picture_types();
    for (const char* type : {"image/jpeg", "image/bmp", "image/gif"}) {
        EXPECT_EQ(std::count(loadable.begin(), loadable.end(), type), 1) << type;
    }
    EXPECT_EQ(std::count(loadable.begin(), loadable.end(), "image/svg+xml"), 0);
}

TEST(PictureLoader, DataThatIsNoPictureIsAnError) {
    const auto image = load_picture("image/bmp", "not a bitmap at all");
    ASSERT_FALSE(image);
    EXPECT_NE(image.error().find("could not be read"), std::string::npos) << image.error();
}

// The watcher waits for a picture no longer than the decoder's deadline: a picture not read by
// then counts as none, its decoding stops, and the decoder takes the next picture once it has.
TEST(PictureDecoder, APictureNotReadByTheDeadlineIsGivenUpAndTheNextOneIsRead) {
    constexpr std::uint32_t kSide = 3000;  // 27 MB of rows: far more than a millisecond's work
    PictureDecoder impatient(std::chrono::milliseconds(1));
    const auto slow =
        impatient.decode("image/bmp", bmp(kSide, kSide, std::string(kSide * kSide * 3, 'x')));
    ASSERT_TRUE(slow) << slow.error();
    const auto* refused = std::get_if<PictureDecoder::Refused>(&*slow);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->reason, "the clipboard's picture took longer than 1 ms to read");

    PictureDecoder decoder;
    const std::string small = bmp(1, 1, std::string("\x00\x00\xff\x00", 4));
    const auto read = decoder.decode("image/bmp", small);
    ASSERT_TRUE(read) << read.error();
    ASSERT_TRUE(std::holds_alternative<RgbaImage>(*read));
    EXPECT_EQ(std::get<RgbaImage>(*read).pixels, (std::vector<std::uint8_t>{255, 0, 0, 255}));
    // Damaged bytes are a refusal too, not an error to ask again about.
    const auto damaged = decoder.decode("image/bmp", "not a bitmap at all");
    ASSERT_TRUE(damaged) << damaged.error();
    EXPECT_TRUE(std::holds_alternative<PictureDecoder::Refused>(*damaged));

    // The given-up picture's thread ends soon after; until then the first decoder says it is
    // busy (an error: the watcher asks again in a moment), then reads again.
    std::expected<PictureDecoder::Outcome, std::string> again;
    for (int tries = 0; tries < 600; ++tries) {
        again = impatient.decode("image/png", std::string("\x89PNG"));
        if (again) break;
        EXPECT_EQ(again.error(), "a picture copied before is still being read");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(std::holds_alternative<PictureDecoder::Refused>(*again));
}

}  // namespace
}  // namespace nimbrel::linux_desktop
