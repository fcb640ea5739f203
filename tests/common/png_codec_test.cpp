// PNG encoding (our own writer) and decoding (any PNG to 8-bit RGBA).
#include "common/png_codec.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The span only borrows the text. A temporary may be passed straight into a decode call, since it
// lives until that full expression ends.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Repeatable noise: the same seed gives the same pixels, so a failing size fails again. The state
// wraps at 32 bits, and the top byte is taken because the low bits of such a generator repeat
// after short periods.
Bytes pattern(std::size_t count, unsigned seed) {
    Bytes pixels(count);
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : pixels) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return pixels;
}

TEST(PngCodec, RoundTripsThroughLibpng) {
    // One scratch for all sizes, large before small and back, as the watcher uses it.
    PngScratch scratch;
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = {
        {1, 1}, {300, 200}, {3, 2}, {5, 7}, {17, 1}, {1, 17}, {64, 33}, {2, 300}};
    for (const auto& [width, height] : sizes) {
        // Widening width first keeps the product in size_t. The seed differs for each size:
        // 300x200 gives 300200.
        const Bytes pixels = pattern(std::size_t{width} * height * 4, width * 1000 + height);
        ASSERT_TRUE(encode_png_rgba(width, height, pixels, scratch)) << width << "x" << height;
        auto decoded = decode_png_rgba(bytes_of(scratch.encoded));
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->width, width);
        EXPECT_EQ(decoded->height, height);
        EXPECT_EQ(decoded->pixels, pixels) << width << "x" << height;
    }
}

TEST(PngCodec, WritesSignatureHeaderAndEnd) {
    PngScratch scratch;
    ASSERT_TRUE(encode_png_rgba(1, 1, Bytes{1, 2, 3, 4}, scratch));
    const std::string& png = scratch.encoded;
    // Signature; IHDR: 13 bytes, 1x1, 8 bits, colour type 6, deflate, filter 0, no interlace.
    const std::string_view head(
        "\x89PNG\r\n\x1a\n"
        "\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89"
        "\0\0\0",
        8 + 25 + 3);
    // 8 bytes of signature, 25 of IHDR (length 4, type 4, data 13, CRC 4) and the 3 high bytes of
    // the IDAT length, which are zero because one pixel compresses to fewer than 256 bytes.
    EXPECT_EQ(std::string_view(png).substr(0, head.size()), head);
    // The 1 steps over the low byte of the IDAT length, which depends on the compression and is
    // left unchecked.
    EXPECT_EQ(png.substr(head.size() + 1, 4), "IDAT");
    // IEND has no data: length 0, the type, and a CRC over the type alone. The explicit 12 keeps
    // the leading NULs.
    const std::string_view tail("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    EXPECT_TRUE(std::string_view(png).ends_with(tail));
}

TEST(PngCodec, EncodeRejectsImpossibleSizes) {
    PngScratch scratch;
    const Bytes four(4, 0);
    EXPECT_FALSE(encode_png_rgba(0, 1, {}, scratch));
    EXPECT_FALSE(encode_png_rgba(1, 0, {}, scratch));
    // PNG allows sides up to 2^31 - 1, so this is the first width beyond the limit.
    EXPECT_FALSE(encode_png_rgba(0x8000'0000u, 1, four, scratch));
    EXPECT_FALSE(encode_png_rgba(1, 0x8000'0000u, four, scratch));
    EXPECT_FALSE(encode_png_rgba(2, 1, four, scratch));  // 8 bytes needed
    // 1 x 2 pixels need 8 bytes as well. The result is kept to check that a refusal carries a
    // text.
    const auto error = encode_png_rgba(1, 2, four, scratch);
    ASSERT_FALSE(error);
    EXPECT_FALSE(error.error().empty());
}

// A screenshot's working memory is given back after use; a small picture's is kept for the
// next one.
TEST(PngCodec, ScratchKeepsOnlySmallBuffers) {
    PngScratch scratch;
    ASSERT_TRUE(encode_png_rgba(64, 64, Bytes(64 * 64 * 4, 7), scratch));
    scratch.release_large_buffers();
    // 64 x 64 x 4 is 16384 bytes of pixels, small enough to keep; the 1920 x 1080 picture below
    // has 8294400.
    EXPECT_GT(scratch.filtered.capacity(), 0u);
    ASSERT_TRUE(encode_png_rgba(1920, 1080, Bytes(1920 * 1080 * 4, 7), scratch));
    scratch.release_large_buffers();
    // Capacity is checked, not size, because clearing a vector would leave its memory allocated.
    EXPECT_EQ(scratch.filtered.capacity(), 0u);
    ASSERT_TRUE(encode_png_rgba(64, 64, Bytes(64 * 64 * 4, 7), scratch));  // still usable
}

// A PNG made by hand: IHDR with the given depth and colour type, optional extra chunks before
// IDAT (PLTE, tRNS), and scanlines that already carry their filter bytes.
std::string hand_made_png(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                          std::uint8_t colour, std::uint8_t interlace, const Bytes& scanlines,
                          const std::vector<std::pair<std::string, Bytes>>& extra = {}) {
    std::string png("\x89PNG\r\n\x1a\n");
    // PNG numbers are big-endian, so the highest byte goes first: 300 becomes 00 00 01 2c.
    const auto u32 = [](Bytes& out, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    };
    // The CRC covers the type and the data but not the length, so those two are joined in body
    // before the length is put in front.
    const auto chunk = [&](std::string_view type, const Bytes& data) {
        Bytes body(type.begin(), type.end());
        body.insert(body.end(), data.begin(), data.end());
        Bytes framed;
        u32(framed, static_cast<std::uint32_t>(data.size()));
        framed.insert(framed.end(), body.begin(), body.end());
        u32(framed, libdeflate_crc32(0, body.data(), body.size()));
        png.append(framed.begin(), framed.end());
    };
    Bytes header;
    u32(header, width);
    u32(header, height);
    // The two zeros are the compression and filter methods, for which PNG defines only 0.
    header.insert(header.end(), {depth, colour, 0, 0, interlace});
    chunk("IHDR", header);
    // The chunks are written in the order given, so a caller must list PLTE before tRNS.
    for (const auto& [type, data] : extra) {
        chunk(type, data);
    }
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    // The buffer starts at the worst-case size, so compression always fits, and is then cut to the
    // length actually written.
    Bytes zlib(libdeflate_zlib_compress_bound(compressor, scanlines.size()));
    zlib.resize(libdeflate_zlib_compress(compressor, scanlines.data(), scanlines.size(),
                                         zlib.data(), zlib.size()));
    libdeflate_free_compressor(compressor);
    chunk("IDAT", zlib);
    chunk("IEND", {});
    return png;
}

TEST(PngCodec, DecodesEveryColourTypeToEightBitRgba) {
    struct Case {
        const char* name;
        std::string png;
        Bytes rgba;
    };
    // Each scanline starts with filter byte 0. In "grey 1" the top three bits 1, 0, 1 become 255,
    // 0, 255. The tRNS chunk covers only palette entry 0, so entry 1 stays at 255. A single
    // interlaced pixel falls in the first pass and the others are empty, so one scanline is
    // enough.
    const std::vector<Case> cases = {
        {"grey 8", hand_made_png(2, 1, 8, 0, 0, {0, 0, 200}), {0, 0, 0, 255, 200, 200, 200, 255}},
        {"grey 1",
         hand_made_png(3, 1, 1, 0, 0, {0, 0b1010'0000}),
         {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
        {"grey 16", hand_made_png(1, 1, 16, 0, 0, {0, 0x40, 0x40}), {64, 64, 64, 255}},
        {"grey+alpha 8", hand_made_png(1, 1, 8, 4, 0, {0, 50, 100}), {50, 50, 50, 100}},
        {"rgb 8", hand_made_png(1, 1, 8, 2, 0, {0, 1, 2, 3}), {1, 2, 3, 255}},
        {"rgba 16",
         hand_made_png(1, 1, 16, 6, 0, {0, 0x80, 0x80, 0xff, 0xff, 0, 0, 0xff, 0xff}),
         {128, 255, 0, 255}},
        {"palette 8 + tRNS",
         hand_made_png(2, 1, 8, 3, 0, {0, 0, 1},
                       {{"PLTE", {10, 20, 30, 40, 50, 60}}, {"tRNS", {128}}}),
         {10, 20, 30, 128, 40, 50, 60, 255}},
        {"rgba 8 interlaced", hand_made_png(1, 1, 8, 6, 1, {0, 9, 8, 7, 6}), {9, 8, 7, 6}},
    };
    for (const Case& c : cases) {
        auto decoded = decode_png_rgba(bytes_of(c.png));
        ASSERT_TRUE(decoded) << c.name << ": " << decoded.error();
        EXPECT_EQ(decoded->pixels, c.rgba) << c.name;
    }
}

TEST(PngCodec, DecodeRejectsDamagedInputWithAnErrorText) {
    PngScratch scratch;
    ASSERT_TRUE(encode_png_rgba(16, 16, pattern(16 * 16 * 4, 5), scratch));
    const std::string good = scratch.encoded;
    std::string bad_crc = good;
    // The IDAT data starts at offset 41: 8 for the signature, 25 for IHDR, 8 for the chunk's
    // length and type. Flipping one bit at 50 leaves the stored CRC wrong.
    bad_crc[50] = static_cast<char>(bad_crc[50] ^ 1);  // inside the IDAT data
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"text", "definitely not a PNG file"},
        {"signature only", good.substr(0, 8)},
        {"truncated", good.substr(0, good.size() / 2)},
        {"corrupted", bad_crc},
        {"huge claimed size", hand_made_png(100000, 100000, 8, 6, 0, {0, 1, 2, 3, 4})},
    };
    for (const auto& [name, bytes] : cases) {
        auto decoded = decode_png_rgba(bytes_of(bytes));
        ASSERT_FALSE(decoded) << name;
        EXPECT_FALSE(decoded.error().empty()) << name;
    }
    // Refused from the header, before any pixel memory is taken.
    const auto huge = decode_png_rgba(bytes_of(hand_made_png(30000, 30000, 8, 6, 0, {0})));
    // The pixels would take 30000 x 30000 x 4 bytes, 3.6 billion.
    EXPECT_EQ(huge, std::unexpected(std::string("PNG image too large: 30000x30000")));
    // Under the cap, but far more pixels than its bytes can hold: it ends early, and libpng
    // would take the whole 512 MiB before finding that out.
    const auto truncated = decode_png_rgba(bytes_of(hand_made_png(11585, 11585, 8, 6, 0, {0})));
    // 11585 x 11585 x 4 is 536848900 bytes, just under 512 MiB (536870912). The scanline data is a
    // single filter byte, while each row needs 46341.
    EXPECT_EQ(truncated,
              std::unexpected(std::string("PNG image ends before its 11585x11585 pixels")));
}

}  // namespace
}  // namespace nimbrel
