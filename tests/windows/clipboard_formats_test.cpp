/*
 * Pins down, byte by byte, how HTML fragments, file lists and RGBA pictures are turned into
 * Windows clipboard blocks and read back. Each of the three groups first compares a writer's
 * output with a block spelled out by hand, then gives the reader blocks from other sources, put
 * together by small builders, so that a mistake shared by writer and reader still shows. Writers
 * and the bitmap reader report failure with a text that is compared exactly, while the HTML and
 * file-list readers only answer that there is nothing to read. The tests share no state and can
 * run in any order.
 */
#include "windows/clipboard_formats.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace nimbrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- "HTML Format" ----------------------------------------------------------------------

TEST(HtmlClipboardData, GoldenBlock) {
    // The offsets count bytes from the start of the block, header included. The five header lines
    // take 13 + 22 + 20 + 26 + 24 = 105 bytes, and the markup up to the fragment 8 + 8 + 22 = 38,
    // so the fragment starts at 143. Its 9 bytes end at 152, and the 38 bytes after it end the
    // block at 190. Ten digits for every number keep the header's length independent of the
    // values.
    const auto block = build_html_clipboard_data("<b>hi</b>");
    ASSERT_TRUE(block) << block.error();
    EXPECT_EQ(*block,
              "Version:0.9\r\n"
              "StartHTML:0000000105\r\n"
              "EndHTML:0000000190\r\n"
              "StartFragment:0000000143\r\n"
              "EndFragment:0000000152\r\n"
              "<html>\r\n"
              "<body>\r\n"
              "<!--StartFragment-->\r\n"
              "<b>hi</b>\r\n"
              "<!--EndFragment-->\r\n"
              "</body>\r\n"
              "</html>");
}

// Only the two end offsets move with the fragment, and they move by UTF-8 bytes, not characters.
// The 13 bytes of the Chinese paragraph give 143 + 13 = 156 and 181 + 13 = 194.
TEST(HtmlClipboardData, OffsetsCountFragmentBytes) {
    const struct {
        std::string_view fragment;
        std::string_view end_html, end_fragment;
    } cases[] = {
        {"", "0000000181", "0000000143"},
        {"x", "0000000182", "0000000144"},
        {"<p>中文</p>", "0000000194", "0000000156"},  // 13 bytes, 9 characters
        {"\U0001F600", "0000000185", "0000000147"},
    };
    for (const auto& c : cases) {
        const auto block = build_html_clipboard_data(c.fragment);
        ASSERT_TRUE(block) << block.error();
        const std::size_t n = c.fragment.size();
        EXPECT_EQ(block->size(), 181 + n) << c.fragment;
        // The positions of the numbers follow from the fixed header: the digits of StartHTML begin
        // at 13 + 10 = 23, those of EndHTML at 35 + 8 = 43, of StartFragment at 55 + 14 = 69 and
        // of EndFragment at 81 + 12 = 93.
        EXPECT_EQ(block->substr(23, 10), "0000000105") << c.fragment;
        EXPECT_EQ(block->substr(43, 10), c.end_html) << c.fragment;
        EXPECT_EQ(block->substr(69, 10), "0000000143") << c.fragment;
        EXPECT_EQ(block->substr(93, 10), c.end_fragment) << c.fragment;
        EXPECT_EQ(block->substr(105, 6), "<html>") << c.fragment;
        EXPECT_EQ(block->substr(143, n), c.fragment);
        EXPECT_EQ(block->substr(143 + n, 2), "\r\n") << c.fragment;
        EXPECT_TRUE(block->ends_with("</html>")) << c.fragment;
    }
}

// A block whose header lines give the offsets of `fragment` within the block.
std::string block_around(std::string_view header_lines, std::string_view before,
                         std::string_view fragment, std::string_view after,
                         std::string_view eol = "\r\n") {
    // Pads to exactly three digits, the width that the header size below counts on. Values must
    // stay under 1000, because the unsigned subtraction would wrap for a longer number.
    const auto three_digits = [](std::size_t value) {
        std::string text = std::to_string(value);
        return std::string(3 - text.size(), '0') + text;
    };
    // The offsets include the very lines that state them, so the header is measured first with 000
    // in their place. With no other lines, CRLF endings and "<p>" before the fragment, the header
    // is 32 + 4 = 36 bytes and the fragment starts at 39.
    const std::size_t header_size = header_lines.size() +
                                    std::string_view("StartFragment:000EndFragment:000").size() +
                                    2 * eol.size();
    const std::size_t start = header_size + before.size();
    std::string block(header_lines);
    block += "StartFragment:" + three_digits(start) + std::string(eol);
    block += "EndFragment:" + three_digits(start + fragment.size()) + std::string(eol);
    block += before;
    block += fragment;
    block += after;
    return block;
}

// Just the two fragment offsets matter to the reader: -1 is fine for StartHTML and EndHTML but
// refused for StartFragment. They count only in the header, before the markup starts; in the case
// with offsets inside the markup, 1 and 5 would otherwise cut "html" out of the first tag.
TEST(HtmlFragment, ReadsTheBytesBetweenTheFragmentOffsets) {
    const struct {
        std::string name;
        std::string block;
        // Nothing is expected where the offsets are missing, malformed, reversed or beyond the
        // block. An empty fragment also counts as nothing, not as an empty string.
        std::optional<std::string> fragment;
    } cases[] = {
        {"own block", *build_html_clipboard_data("<i>a</i> 中"), "<i>a</i> 中"},
        {"other header lines, -1 for absent context",
         block_around("Version:1.0\r\nStartHTML:-1\r\nEndHTML:-1\r\n"
                      "SourceURL:https://example.com/a:b\r\n",
                      "<!--StartFragment-->", "<td>1</td>", "<!--EndFragment-->"),
         "<td>1</td>"},
        {"line feeds only", block_around("Version:0.9\n", "<html>", "<p>x</p>", "</html>", "\n"),
         "<p>x</p>"},
        {"padding after the end",
         block_around("Version:0.9\r\n", "", "abc", std::string_view("</html>\0\0\0", 10)), "abc"},
        {"spaces around the number", "StartFragment: 38 \r\nEndFragment:  40\r\nxy", "xy"},
        {"ill-formed UTF-8 becomes U+FFFD", block_around("", "<p>", "a\xFF", "</p>"), "a\uFFFD"},
        {"empty fragment", block_around("Version:0.9\r\n", "<p>", "", "</p>"), std::nullopt},
        {"no EndFragment line", "Version:0.9\r\nStartFragment:0000000030\r\n<html></html>",
         std::nullopt},
        {"no header at all", "<html><body>x</body></html>", std::nullopt},
        {"offsets only inside the markup",
         "<html>\r\nStartFragment:0000000001\r\nEndFragment:0000000005\r\n", std::nullopt},
        {"end past the block", "StartFragment:30\r\nEndFragment:99\r\nabcdef", std::nullopt},
        {"reversed offsets", "StartFragment:35\r\nEndFragment:33\r\nabcdef", std::nullopt},
        {"negative offset", "StartFragment:-1\r\nEndFragment:33\r\nabcdef", std::nullopt},
        {"not a number", "StartFragment:3a\r\nEndFragment:33\r\nabcdef", std::nullopt},
        {"number too large", "StartFragment:99999999999999999999999\r\nEndFragment:1\r\n",
         std::nullopt},
        {"empty", "", std::nullopt},
    };
    // The expected fragment is compared with what the offsets select, so bytes after the end, such
    // as zero padding, must not leak into it.
    for (const auto& c : cases)
        EXPECT_EQ(extract_html_fragment(c.block), c.fragment) << c.name;
}

// ---- CF_HDROP --------------------------------------------------------------------------------

TEST(HdropBlock, GoldenBlockForTwoPaths) {
    const std::string paths[] = {"C:\\a.txt", "D:\\b"};
    const auto block = build_hdrop_block(paths);
    ASSERT_TRUE(block) << block.error();
    // clang-format off
    const Bytes expected = {
        20, 0, 0, 0,                // offset of the path list
        0, 0, 0, 0, 0, 0, 0, 0,     // drop point
        0, 0, 0, 0,                 // non-client-area flag
        1, 0, 0, 0,                 // wide characters
        'C', 0, ':', 0, '\\', 0, 'a', 0, '.', 0, 't', 0, 'x', 0, 't', 0, 0, 0,
        'D', 0, ':', 0, '\\', 0, 'b', 0, 0, 0,
        0, 0,                       // end of the list
    };
    // clang-format on
    EXPECT_EQ(*block, expected);
    // 20 header bytes and 15 units of two bytes: 8 and 4 for the paths, a zero after each, and one
    // more zero to end the list.
    EXPECT_EQ(block->size(), 50u);
}

// The format separates paths by zeros, so a NUL inside a name would cut it in two. It becomes
// U+FFFD, as ill-formed UTF-8 does, and the rest of the name is kept.
TEST(HdropBlock, PathsBecomeUtf16LittleEndian) {
    const struct {
        std::string path;
        Bytes units;  // the path's bytes in the block, without its terminating zero
    } cases[] = {
        {"C:\\中", {'C', 0, ':', 0, '\\', 0, 0x2D, 0x4E}},
        {"\U0001F600", {0x3D, 0xD8, 0x00, 0xDE}},                // a surrogate pair
        {"a\xFF", {'a', 0, 0xFD, 0xFF}},                         // ill-formed UTF-8
        {std::string("a\0b", 3), {'a', 0, 0xFD, 0xFF, 'b', 0}},  // NUL cannot stay a NUL
    };
    for (const auto& c : cases) {
        const auto block = build_hdrop_block(std::span(&c.path, 1));
        ASSERT_TRUE(block) << block.error();
        // The header is all zeros except for the list offset in byte 0 and the wide-character flag
        // in byte 16.
        Bytes expected(20, 0);
        expected[0] = 20;
        expected[16] = 1;
        expected.insert(expected.end(), c.units.begin(), c.units.end());
        // Two zero units: one ends the path, the other ends the list.
        expected.insert(expected.end(), {0, 0, 0, 0});
        EXPECT_EQ(*block, expected) << c.path;
    }
}

TEST(HdropBlock, SizeFollowsUnitsAndPathCount) {
    const std::vector<std::vector<std::string_view>> lists = {
        {"x"},
        {"C:\\a.txt", "D:\\b", "E:\\中文\\文件.txt"},
        {"\U0001F600", "/home/u/f"},
    };
    // Lengths in UTF-16 units, where the emoji counts two. The second list has 24 units and three
    // paths, so its block is 20 + 2 * (24 + 3 + 1) = 76 bytes.
    const std::size_t units[] = {1, 8 + 4 + 12, 2 + 9};
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const auto block = build_hdrop_block(lists[i]);
        ASSERT_TRUE(block) << block.error();
        EXPECT_EQ(block->size(), 20 + 2 * (units[i] + lists[i].size() + 1)) << i;
    }
}

// Strings and string views are both accepted as list elements, so the refusal is checked for each.
// The comparison passes only for a failed result with exactly this text.
TEST(HdropBlock, EmptyListIsRefusedWithTheWritersMessage) {
    EXPECT_EQ(build_hdrop_block(std::span<const std::string>()),
              std::unexpected(std::string("文件列表为空")));
    EXPECT_EQ(build_hdrop_block(std::span<const std::string_view>()),
              std::unexpected(std::string("文件列表为空")));
}

TEST(HdropBlock, ParsesWhatItBuilds) {
    const std::vector<std::string> paths = {"C:\\a.txt", "D:\\中文\\b", "\U0001F600.png"};
    const auto block = build_hdrop_block(paths);
    ASSERT_TRUE(block) << block.error();
    EXPECT_EQ(parse_hdrop_block(*block), paths);
}

// A wide-character block with the list at `offset` holding `units` (16-bit, little-endian).
Bytes hdrop(std::vector<std::uint16_t> units, std::uint8_t offset = 20, std::uint8_t wide = 1) {
    // The header keeps its 20 bytes even for a smaller offset, so the flag in byte 16 exists and
    // the units follow the whole header. An offset of 16 then points into the header, as one case
    // below needs.
    Bytes block(offset < 20 ? 20 : offset, 0);
    block[0] = offset;
    block[16] = wide;
    for (const std::uint16_t unit : units) {
        // Low byte first: 0xD83D is stored as 3D D8.
        block.push_back(static_cast<std::uint8_t>(unit));
        block.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return block;
}

// Each path needs its own zero, but the extra zero that ends the list may be missing when the
// block ends there. A path cut off before its zero makes the whole list unreadable, even if
// earlier paths were complete.
TEST(HdropBlock, ParsingIsStrictAboutTheLayout) {
    using Paths = std::vector<std::string>;
    // The last byte is half a unit: it cannot start another path, and it does not spoil the one
    // before it.
    const auto with_odd_byte = [] {
        Bytes block = hdrop({'a', 0});
        block.push_back('b');
        return block;
    };
    const struct {
        std::string name;
        Bytes block;
        std::optional<Paths> paths;
    } cases[] = {
        {"list further on", hdrop({'a', 0, 'b', 'c', 0, 0}, 24), Paths{"a", "bc"}},
        {"unpaired surrogates", hdrop({0xD83D, 'x', 0, 0xDE00, 0, 0}), Paths{"\uFFFDx", "\uFFFD"}},
        {"list ends with the block", hdrop({'a', 0}), Paths{"a"}},
        {"stray odd byte after a path", with_odd_byte(), Paths{"a"}},
        {"nothing after the terminator is read", hdrop({'a', 0, 0, 'b', 0, 0}), Paths{"a"}},
        {"no path", hdrop({0, 0}), std::nullopt},
        {"no list at all", hdrop({}), std::nullopt},
        {"path without its zero", hdrop({'a', 0, 'b'}), std::nullopt},
        {"single-byte characters", hdrop({'a', 0}, 20, 0), std::nullopt},
        {"list inside the header", hdrop({'a', 0}, 16), std::nullopt},
        {"list starts where the block ends", hdrop({}, 40), std::nullopt},
        {"shorter than the header", Bytes(19, 0), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_hdrop_block(c.block), c.paths) << c.name;
    // The list offset points past the end of a block that has room for a header only.
    Bytes header_only = hdrop({});
    // The block is 20 bytes long, so a list at 22 starts beyond it, not just at its end.
    header_only[0] = 22;
    EXPECT_EQ(parse_hdrop_block(header_only), std::nullopt);
    // ... or far outside it, where the system's own reader would follow it.
    Bytes far = hdrop({'a', 0});
    // Byte 3 is the highest byte of the little-endian offset, which becomes 0x7F000014. The reader
    // has to compare it with the block's size before following it.
    far[3] = 0x7F;
    EXPECT_EQ(parse_hdrop_block(far), std::nullopt);
}

TEST(HdropBlock, SingleByteListsAreReadThroughTheSystemsCodePage) {
    Bytes block(20, 0);
    // Byte 16 stays zero, which marks the list as single-byte text. Such a list is readable here
    // because a converter is passed along with the block.
    block[0] = 20;
    for (const char c : std::string("a\0bc\0\0", 6))
        block.push_back(static_cast<std::uint8_t>(c));
    // Upper case makes it visible that the text went through the converter. It works for the
    // letters a to z only: a zero passed through it would come out as another byte, so the list
    // has to be split into paths before each one is converted.
    const auto upper = [](std::string_view narrow) {
        std::string text(narrow);
        for (char& c : text)
            c = static_cast<char>(c - 'a' + 'A');
        return text;
    };
    EXPECT_EQ(parse_hdrop_block(block, upper), (std::vector<std::string>{"A", "BC"}));
    block.pop_back();
    block.pop_back();  // "bc" without its zero: cut short
    // The complete first path is not returned on its own: a list cut short yields nothing.
    EXPECT_EQ(parse_hdrop_block(block, upper), std::nullopt);
}

// ---- Bitmaps -----------------------------------------------------------------------------------

TEST(RgbaToDib, GoldenV5Block) {
    // Every channel byte is different, so a swapped channel or row shows. The second row comes
    // first in the block, and its pixel 9, 10, 11, 12 is stored as 11, 10, 9, 12. Colours are not
    // multiplied by their alpha.
    const RgbaImage image{2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
    const auto dib = rgba_to_dibv5(image);
    ASSERT_TRUE(dib) << dib.error();
    // clang-format off
    Bytes expected = {
        124, 0, 0, 0,               // header size
        2, 0, 0, 0,                 // width
        2, 0, 0, 0,                 // height: positive, rows bottom-up
        1, 0, 32, 0,                // planes, bits per pixel
        3, 0, 0, 0,                 // BI_BITFIELDS
        16, 0, 0, 0,                // pixel bytes
        0, 0, 0, 0, 0, 0, 0, 0,     // pixels per metre
        0, 0, 0, 0, 0, 0, 0, 0,     // colours used, important
        0, 0, 0xFF, 0,              // red mask
        0, 0xFF, 0, 0,              // green mask
        0xFF, 0, 0, 0,              // blue mask
        0, 0, 0, 0xFF,              // alpha mask
        'B', 'G', 'R', 's',         // LCS_sRGB
    };
    // The fields above fill 60 bytes, so this adds 48 zeros. The 16 bytes that follow bring the
    // header to its 124 bytes, where the pixels begin.
    expected.resize(108, 0);        // end points and gamma: unused for sRGB
    expected.insert(expected.end(), {
        4, 0, 0, 0,                 // LCS_GM_IMAGES
        0, 0, 0, 0, 0, 0, 0, 0,     // no profile
        0, 0, 0, 0,                 // reserved
        11, 10, 9, 12, 15, 14, 13, 16,  // bottom row first, BGRA
        3, 2, 1, 4, 7, 6, 5, 8,
    });
    // clang-format on
    EXPECT_EQ(*dib, expected);
}

TEST(RgbaToDib, GoldenBlockOnWhiteForProgramsWithoutTransparency) {
    // Opaque, half-transparent red, fully transparent; one row of 9 bytes padded to 12.
    const RgbaImage image{3, 1, {10, 20, 30, 255, 255, 0, 0, 128, 9, 9, 9, 0}};
    // Each channel is mixed with white by its alpha. For red at alpha 128, red stays (255 * 128 +
    // 255 * 127) / 255 = 255, while green and blue become 255 * 127 / 255 = 127. A fully
    // transparent pixel loses its own colour, here 9, 9, 9.
    const auto dib = rgba_to_dib_on_white(image);
    ASSERT_TRUE(dib) << dib.error();
    // clang-format off
    Bytes expected = {
        40, 0, 0, 0,                // BITMAPINFOHEADER
        3, 0, 0, 0,                 // width
        1, 0, 0, 0,                 // height: positive, rows bottom-up
        1, 0, 24, 0,                // planes, bits per pixel
        0, 0, 0, 0,                 // BI_RGB
        12, 0, 0, 0,                // pixel bytes
    };
    // The lines above are 24 bytes; the 16 zeros added are the resolution and colour counts that
    // finish the header.
    expected.resize(40, 0);
    expected.insert(expected.end(), {
        30, 20, 10,                 // BGR
        127, 127, 255,              // red at half over white: pink
        255, 255, 255,              // transparent: white
        0, 0, 0,                    // padding
    });
    // clang-format on
    EXPECT_EQ(*dib, expected);
}

// The size is checked before the pixel data, so the first four cases need no pixels. Width and
// height are signed in the header, which makes 2147483648 one too many. 65536 x 32768 passes that
// test but takes 8589934592 bytes at four per pixel, and even three per pixel exceed the 32-bit
// size field.
TEST(RgbaToDib, RefusesWhatTheHeaderCannotDescribe) {
    const struct {
        std::string name;
        RgbaImage image;
        std::string_view error;
    } cases[] = {
        {"no width", {0, 1, {}}, "bitmap size out of range: 0x1"},
        {"no height", {1, 0, {}}, "bitmap size out of range: 1x0"},
        {"width beyond 31 bits", {0x80000000u, 1, {}}, "bitmap size out of range: 2147483648x1"},
        {"pixel bytes beyond 32 bits",
         {65536, 32768, {}},
         "image too large for a bitmap: 65536x32768"},
        {"too few pixels", {2, 1, Bytes(7)}, "image pixel data does not match its size"},
        {"too many pixels", {1, 1, Bytes(5)}, "image pixel data does not match its size"},
    };
    // Both writers must refuse the same pictures with the same words, although they store a
    // different number of bytes per pixel.
    for (const auto& c : cases) {
        EXPECT_EQ(rgba_to_dibv5(c.image), std::unexpected(std::string(c.error))) << c.name;
        EXPECT_EQ(rgba_to_dib_on_white(c.image), std::unexpected(std::string(c.error))) << c.name;
    }
}

TEST(DibToRgba, ReadsBackWhatIsWritten) {
    // Unequal sides reveal a swapped width and height, and the bytes run from 1 to 231 without
    // repeating, so each misplaced channel or row is noticed.
    RgbaImage image{3, 2, {}};
    for (std::uint8_t i = 0; i < 24; ++i)
        image.pixels.push_back(static_cast<std::uint8_t>(i * 10 + 1));
    const auto dib = rgba_to_dibv5(image);
    ASSERT_TRUE(dib) << dib.error();
    const auto back = dib_to_rgba(*dib);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->width, 3u);
    EXPECT_EQ(back->height, 2u);
    EXPECT_EQ(back->pixels, image.pixels);
}

// A packed bitmap: header fields, then `after_header` (masks of a plain header, colour
// table), then the pixel bytes as given.
struct DibSpec {
    // 40 is the plain header, 108 the V4 and 124 the V5 one. make_dib cuts or pads the header to
    // this length.
    std::uint32_t header_size = 40;
    std::int32_t width = 1;
    // Positive means the rows are stored bottom-up, negative top-down.
    std::int32_t height = 1;
    std::uint16_t bits = 24;
    // 0 is plain pixels, 3 colour masks, and 6 colour masks with one for alpha.
    std::uint32_t compression = 0;
    std::array<std::uint32_t, 4> header_masks{};  // red, green, blue, alpha (header >= 52)
    std::uint32_t colours_used = 0;
    std::vector<std::uint32_t> after_header{};
    // Used exactly as given: row padding has to be included, or left out on purpose.
    Bytes pixels{};
};

// Writes what the spec says without checking it, so that headers no sound program would write can
// be built as well. The image size is left at zero, and the reader must work out the pixel bytes
// from width, height and depth.
Bytes make_dib(const DibSpec& spec) {
    Bytes out;
    const auto u32 = [&out](std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    u32(spec.header_size);
    u32(static_cast<std::uint32_t>(spec.width));
    u32(static_cast<std::uint32_t>(spec.height));
    // Two 16-bit fields in one value: one plane in the low half, the depth in the high half. 24
    // bits gives 0x00180001, stored as 1, 0, 24, 0.
    u32(1u | (std::uint32_t{spec.bits} << 16));
    u32(spec.compression);
    u32(0);  // image size: often left zero
    u32(0);
    u32(0);
    u32(spec.colours_used);
    u32(0);
    for (const std::uint32_t mask : spec.header_masks) {
        // The fields so far take 40 bytes, so a plain header gets no masks here. Its masks go into
        // after_header instead.
        if (out.size() < spec.header_size) u32(mask);
    }
    // Pads a V4 or V5 header with zeros up to its length, and cuts the fields down for a size such
    // as 12.
    out.resize(spec.header_size, 0);
    for (const std::uint32_t value : spec.after_header)
        u32(value);
    out.insert(out.end(), spec.pixels.begin(), spec.pixels.end());
    return out;
}

// Rows are padded to four bytes: two 24-bit pixels take 6 bytes and 2 of padding. Only the last
// row may lack it, so one pixel by two rows is readable from 4 + 3 bytes. A colour table is not
// needed at this depth, but when two entries are declared, their 8 bytes are skipped before the
// pixels.
TEST(DibToRgba, ConvertsTheLayoutsProgramsWrite) {
    const struct {
        std::string name;
        // Masks may be repeated after a V5 header. With two pixels, 20 bytes follow it: 12 that
        // equal the header's masks and the 8 needed, so the masks are skipped. With three pixels
        // just 12 bytes follow, all needed, so they are read as pixels even though they look like
        // the same masks.
        DibSpec spec;
        std::uint32_t width, height;
        // Top row first, in RGBA order. Channels of other widths are scaled to 0..255 and rounded:
        // 16 of 31 becomes 132, 512 of 1023 becomes 128, and alpha 2 of 3 becomes 170. Without an
        // alpha mask the fourth byte is ignored and the pixel is opaque. Uncompressed 32-bit
        // pixels keep their alpha if one of them is not zero; if all are zero, the picture counts
        // as opaque.
        Bytes rgba;
    } cases[] = {
        {"24 bits, bottom-up, padded rows",
         {.width = 2, .height = 2, .pixels = {3, 2, 1, 6, 5, 4, 0, 0, 9, 8, 7, 12, 11, 10, 0, 0}},
         2,
         2,
         {7, 8, 9, 255, 10, 11, 12, 255, 1, 2, 3, 255, 4, 5, 6, 255}},
        {"24 bits, top-down",
         {.width = 1, .height = -2, .pixels = {3, 2, 1, 0, 6, 5, 4, 0}},
         1,
         2,
         {1, 2, 3, 255, 4, 5, 6, 255}},
        {"24 bits, last row without padding",
         {.width = 1, .height = 2, .pixels = {3, 2, 1, 0, 6, 5, 4}},
         1,
         2,
         {4, 5, 6, 255, 1, 2, 3, 255}},
        {"24 bits after an optional colour table",
         {.colours_used = 2, .after_header = {0xFFFFFFFF, 0xFFFFFFFF}, .pixels = {3, 2, 1, 0}},
         1,
         1,
         {1, 2, 3, 255}},
        {"32 bits uncompressed with alpha",
         {.width = 2, .bits = 32, .pixels = {3, 2, 1, 128, 6, 5, 4, 0}},
         2,
         1,
         {1, 2, 3, 128, 4, 5, 6, 0}},
        {"32 bits uncompressed, alpha all zero means opaque",
         {.width = 2, .bits = 32, .pixels = {3, 2, 1, 0, 6, 5, 4, 0}},
         2,
         1,
         {1, 2, 3, 255, 4, 5, 6, 255}},
        {"32 bits, masks after a plain header, no alpha",
         {.bits = 32,
          .compression = 3,
          .after_header = {0xFF, 0xFF00, 0xFF0000},
          .pixels = {1, 2, 3, 99}},
         1,
         1,
         {1, 2, 3, 255}},
        {"32 bits, four masks after a plain header",
         {.bits = 32,
          .compression = 6,
          .after_header = {0xFF00, 0xFF0000, 0xFF000000, 0xFF},
          .pixels = {77, 1, 2, 3}},
         1,
         1,
         {1, 2, 3, 77}},
        {"V5 header, standard masks",
         {.header_size = 124,
          .bits = 32,
          .compression = 3,
          .header_masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
          .pixels = {3, 2, 1, 4}},
         1,
         1,
         {1, 2, 3, 4}},
        {"V5 header, standard masks repeated after it (Windows' own)",
         {.header_size = 124,
          .width = 2,
          .bits = 32,
          .compression = 3,
          .header_masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
          .after_header = {0xFF0000, 0xFF00, 0xFF},
          .pixels = {3, 2, 1, 4, 7, 6, 5, 8}},
         2,
         1,
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"V5 header, pixels that look like masks but no room for masks",
         {.header_size = 124,
          .width = 3,
          .bits = 32,
          .compression = 3,
          .header_masks = {0xFF0000, 0xFF00, 0xFF, 0},
          .pixels = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0}},
         3,
         1,
         {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255}},
        {"V5 header, 10-bit channels and 2-bit alpha",
         {.header_size = 124,
          .bits = 32,
          .compression = 3,
          .header_masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
          // red 1023, green 512, blue 0, alpha 2
          .pixels = {0x00, 0x00, 0xF8, 0xBF}},
         1,
         1,
         {255, 128, 0, 170}},
        {"16 bits uncompressed: 5-5-5",
         {.width = 3, .bits = 16, .pixels = {0xFF, 0x7F, 0x00, 0x7C, 0x10, 0x00, 0, 0}},
         3,
         1,
         {255, 255, 255, 255, 255, 0, 0, 255, 0, 0, 132, 255}},
        {"16 bits, V4 header, 5-6-5 masks",
         {.header_size = 108,
          .bits = 16,
          .compression = 3,
          .header_masks = {0xF800, 0x07E0, 0x001F, 0},
          .pixels = {0xE0, 0x07, 0, 0}},
         1,
         1,
         {0, 255, 0, 255}},
    };
    for (const auto& c : cases) {
        // Each spec goes through make_dib, so the reader sees raw bytes and has to find masks,
        // table and pixels from the header alone.
        const auto image = dib_to_rgba(make_dib(c.spec));
        ASSERT_TRUE(image) << c.name << ": " << image.error();
        EXPECT_EQ(image->width, c.width) << c.name;
        EXPECT_EQ(image->height, c.height) << c.name;
        EXPECT_EQ(image->pixels, c.rgba) << c.name;
    }
}

// Masks must be non-zero for each colour, without gaps or shared bits, and fit the pixel: 0x1FF00
// and 0xFF0000 share bit 16, and 0x1F0000 lies above a 16-bit pixel. The smallest height has no
// positive counterpart in 32 bits, so it is refused rather than negated.
TEST(DibToRgba, RefusesWhatItCannotReadFaithfully) {
    // Drops bytes from the end of a finished block. For the 2 x 2 picture the 16 pixel bytes could
    // lose the 2 of padding in the last row and still be complete; losing 3 leaves 13 of the 14
    // needed.
    const auto cut = [](DibSpec spec, std::size_t drop) {
        Bytes dib = make_dib(spec);
        dib.resize(dib.size() - drop);
        return dib;
    };
    const struct {
        std::string name;
        // Sizes in the header are not believed: 0xFFFFFFFF table entries of four bytes make
        // 17179869180 bytes, more than 32 bits can hold, and must still be recognised as missing.
        // A picture of 20000 x 20000 is refused for its 400 million pixels before the lack of data
        // is looked at.
        Bytes dib;
        std::string_view error;
    } cases[] = {
        {"nothing", {}, "bitmap data too short"},
        {"core header", make_dib({.header_size = 12}), "unsupported bitmap header of 12 bytes"},
        {"V5 header cut short", cut({.header_size = 124}, 1), "bitmap header cut short"},
        {"no width", make_dib({.width = 0}), "bitmap size out of range: 0x1"},
        {"negative width", make_dib({.width = -3}), "bitmap size out of range: -3x1"},
        {"no height", make_dib({.height = 0}), "bitmap size out of range: 1x0"},
        {"smallest height", make_dib({.height = INT32_MIN}),
         "bitmap size out of range: 1x-2147483648"},
        {"palette", make_dib({.bits = 8}), "unsupported bitmap depth of 8 bits"},
        {"run-length coded", make_dib({.bits = 24, .compression = 1}),
         "unsupported bitmap compression 1 at 24 bits"},
        {"embedded JPEG", make_dib({.bits = 24, .compression = 4}),
         "unsupported bitmap compression 4 at 24 bits"},
        {"masks at 24 bits", make_dib({.bits = 24, .compression = 3}),
         "unsupported bitmap compression 3 at 24 bits"},
        {"masks missing", make_dib({.bits = 32, .compression = 3, .after_header = {0xFF}}),
         "bitmap colour masks missing"},
        {"zero mask",
         make_dib({.bits = 32,
                   .compression = 3,
                   .after_header = {0xFF, 0, 0xFF0000},
                   .pixels = Bytes(4)}),
         "bitmap colour masks are not usable"},
        {"overlapping masks",
         make_dib({.bits = 32,
                   .compression = 3,
                   .after_header = {0xFF, 0x1FF00, 0xFF0000},
                   .pixels = Bytes(4)}),
         "bitmap colour masks are not usable"},
        {"mask with a gap",
         make_dib({.bits = 32,
                   .compression = 3,
                   .after_header = {0xF0F, 0xF000, 0xFF0000},
                   .pixels = Bytes(4)}),
         "bitmap colour masks are not usable"},
        {"mask wider than a 16-bit pixel",
         make_dib({.header_size = 124,
                   .bits = 16,
                   .compression = 3,
                   .header_masks = {0x1F0000, 0x07E0, 0x001F, 0},
                   .pixels = Bytes(4)}),
         "bitmap colour masks are not usable"},
        {"pixels cut short", cut({.width = 2, .height = 2, .pixels = Bytes(16)}, 3),
         "bitmap pixel data cut short"},
        {"no pixels", make_dib({}), "bitmap pixel data cut short"},
        {"huge colour table", make_dib({.colours_used = 0xFFFFFFFF, .pixels = Bytes(4)}),
         "bitmap pixel data cut short"},
        {"huge picture, few bytes",
         make_dib({.width = INT32_MAX, .height = INT32_MAX, .bits = 32, .pixels = Bytes(64)}),
         "bitmap too large: 2147483647x2147483647"},
        {"beyond the pixel cap",
         make_dib({.width = 20000, .height = 20000, .bits = 32, .pixels = Bytes(16)}),
         "bitmap too large: 20000x20000"},
    };
    for (const auto& c : cases) {
        const auto image = dib_to_rgba(c.dib);
        // Stops at the first block that is accepted, because reading an error from a successful
        // result is not allowed.
        ASSERT_FALSE(image) << c.name;
        EXPECT_EQ(image.error(), c.error) << c.name;
    }
}

}  // namespace
}  // namespace nimbrel
