/*
 * Builds and reads clipboard blocks byte by byte, so neither the host's byte order nor the
 * alignment of a block matters. The builders work out the full size first, allocate once and fill
 * in fields and data at fixed offsets. The readers treat each length and offset in a block as
 * unproven and compare it with the block's size before using it. Bitmap reading turns the header
 * into a PixelLayout and a row stride, then converts row by row to RGBA from the top; the two
 * bitmap writers share their size checks and header code and store rows from the bottom.
 */
#include "windows/clipboard_formats.h"

#include <bit>
#include <climits>
#include <cstddef>
#include <limits>

#include "common/input_limits.h"
#include "common/unicode.h"

namespace nimbrel {
namespace {

// ---- Little-endian fields ------------------------------------------------------------------

void put_u16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint16_t get_u16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

std::uint32_t get_u32(const std::uint8_t* at) {
    // Each byte is widened before its shift: as a plain int, a fourth byte of 0x80 or more would
    // be shifted into the sign bit.
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

std::int32_t get_i32(const std::uint8_t* at) {
    // Keeps the bit pattern, so FF FF FF FF reads as -1; dib_to_rgba relies on this for negative
    // heights.
    return std::bit_cast<std::int32_t>(get_u32(at));
}

// ---- "HTML Format" -------------------------------------------------------------------------

// Everything around the fragment has a fixed length, which is what makes the offsets fixed.
constexpr std::string_view kHtmlBeforeFragment = "\r\n<html>\r\n<body>\r\n<!--StartFragment-->\r\n";
constexpr std::string_view kHtmlAfterFragment = "\r\n<!--EndFragment-->\r\n</body>\r\n</html>";
// The length of the header text up to the last digit of EndFragment, without the CR LF after it,
// which belongs to kHtmlBeforeFragment. It is 63 bytes of names and line breaks plus four
// ten-digit numbers.
constexpr std::size_t kHtmlHeaderSize = 103;
constexpr std::size_t kHtmlStart = kHtmlHeaderSize + 2;  // just past the CR LF, at "<html>"
constexpr std::size_t kFragmentStart = kHtmlHeaderSize + kHtmlBeforeFragment.size();
constexpr std::size_t kHtmlWrapperSize = kFragmentStart + kHtmlAfterFragment.size();
constexpr std::size_t kLargestTenDigitNumber = 9'999'999'999;
// Changing a wrapper text moves the offsets written into the header; this stops the build until
// the sizes have been worked out again: 103 + 40 = 143, and 143 + 38 = 181.
static_assert(kFragmentStart == 143 && kHtmlWrapperSize == 181);

// Fills the digits from the right and keeps leading zeros, so 143 becomes "0000000143" and the
// header's length does not depend on the fragment. A value of more than ten digits would lose its
// upper ones; build_html_clipboard_data refuses such sizes beforehand.
void append_ten_digits(std::string& out, std::size_t value) {
    char digits[10];
    for (int i = 9; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(digits, sizeof digits);
}

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A byte offset written in decimal, no larger than `limit`.
std::optional<std::size_t> parse_offset(std::string_view text, std::size_t limit) {
    text = trim_blanks(text);
    if (text.empty()) return std::nullopt;
    std::size_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::size_t>(c - '0');
        // Tests before multiplying, so the value can neither overflow nor pass the limit. With
        // limit 181 and value 18, a digit 1 gives (181 - 1) / 10 = 18 and is accepted, while a
        // digit 2 gives 17 and is refused. The first test keeps limit - digit from wrapping when
        // the limit is below 9.
        if (digit > limit || value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// ---- CF_HDROP --------------------------------------------------------------------------------

constexpr std::size_t kDropFilesHeaderSize = 20;
// Byte offset of the flag that tells UTF-16 lists (nonzero) from single-byte ones (zero).
constexpr std::size_t kDropFilesWideFlagOffset = 16;

// ---- Bitmaps ---------------------------------------------------------------------------------

constexpr std::uint32_t kBiRgb = 0;
// With this compression value the channel positions come from masks stored in the block instead of
// a fixed layout.
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;
constexpr std::uint32_t kBitmapInfoHeaderSize = 40;
constexpr std::uint32_t kBitmapV5HeaderSize = 124;
constexpr std::uint32_t kLcsSrgb = 0x73524742;  // 'sRGB'
constexpr std::uint32_t kLcsGmImages = 4;

// Header field offsets shared by BITMAPINFOHEADER and its successors.
constexpr std::size_t kWidthAt = 4, kHeightAt = 8, kPlanesAt = 12, kBitCountAt = 14,
                      kCompressionAt = 16, kSizeImageAt = 20, kColoursUsedAt = 32, kRedMaskAt = 40,
                      kGreenMaskAt = 44, kBlueMaskAt = 48, kAlphaMaskAt = 52, kColourSpaceAt = 56,
                      kIntentAt = 108;

// One colour channel of a pixel value: where its bits are and how many there are.
struct Channel {
    // The mask as it lies in the whole pixel value; shift is the position of its lowest set bit.
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;  // the channel's largest value, mask >> shift

    static Channel of(std::uint32_t mask) {
        // A mask of 0 means the channel is absent. It must return early, since countr_zero would
        // answer 32 and a shift by 32 is undefined. For 0x7C00 the result is shift 10 and max 31.
        if (mask == 0) return {};
        const int shift = std::countr_zero(mask);
        return {mask, shift, mask >> shift};
    }
    // A run of ones has the form 2^n - 1, which shares no bit with the next number. Mask 0x0A00
    // gives max 5, and 5 & 6 is 4, so it is refused. An absent channel passes.
    bool contiguous() const { return (max & (max + 1)) == 0; }

    // The channel scaled to 0..255, rounded to nearest.
    std::uint8_t read(std::uint32_t pixel) const {
        // For a 5-bit channel the value 16 gives (16 * 255 + 15) / 31 = 132. The product is 64-bit
        // because a wide mask would overflow 32 bits. The channel must not be absent, as max 0
        // would divide by zero: check_masks refuses missing colours, and dib_to_rgba tests
        // has_alpha before it reads alpha.
        const std::uint32_t value = (pixel & mask) >> shift;
        if (max == 255) return static_cast<std::uint8_t>(value);
        return static_cast<std::uint8_t>((std::uint64_t{value} * 255 + max / 2) / max);
    }
};

struct PixelLayout {
    Channel red, green, blue, alpha;
};

std::string size_text(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

std::expected<PixelLayout, std::string> check_masks(std::uint32_t red, std::uint32_t green,
                                                    std::uint32_t blue, std::uint32_t alpha,
                                                    unsigned bits) {
    const PixelLayout layout{Channel::of(red), Channel::of(green), Channel::of(blue),
                             Channel::of(alpha)};
    // 32 bits is a case of its own because 1u << 32 is undefined. At 16 bits this is 0xFFFF, so a
    // mask reaching into higher bits is refused.
    const std::uint32_t in_pixel = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    const std::uint32_t all = red | green | blue | alpha;
    const bool overlap = ((red & green) | (red & blue) | (red & alpha) | (green & blue) |
                          (green & alpha) | (blue & alpha)) != 0;
    if (red == 0 || green == 0 || blue == 0 || overlap || (all & ~in_pixel) != 0 ||
        !layout.red.contiguous() || !layout.green.contiguous() || !layout.blue.contiguous() ||
        !layout.alpha.contiguous()) {
        return std::unexpected(std::string("bitmap colour masks are not usable"));
    }
    return layout;
}

// Tells dib_to_rgba that the channels are whole bytes stored as blue, green, red, alpha, so it can
// copy them without masks and scaling.
bool is_standard_32_bit(const PixelLayout& layout) {
    return layout.red.mask == 0x00FF0000 && layout.green.mask == 0x0000FF00 &&
           layout.blue.mask == 0x000000FF &&
           (layout.alpha.mask == 0xFF000000 || layout.alpha.mask == 0);
}

}  // namespace

// ---- "HTML Format" -------------------------------------------------------------------------

std::expected<std::string, std::string> build_html_clipboard_data(std::string_view fragment) {
    // Comparing with the remaining room, instead of adding first, keeps the sum from wrapping for
    // a huge fragment.
    if (fragment.size() > kLargestTenDigitNumber - kHtmlWrapperSize) {
        return std::unexpected(std::string("HTML fragment too large for the clipboard"));
    }
    const std::size_t total = kHtmlWrapperSize + fragment.size();
    std::string out;
    out.reserve(total);
    out += "Version:0.9\r\nStartHTML:";
    // Offsets count bytes from the start of the block. A 5-byte fragment gives StartHTML 105,
    // EndHTML 186, StartFragment 143 and EndFragment 148.
    append_ten_digits(out, kHtmlStart);
    out += "\r\nEndHTML:";
    append_ten_digits(out, total);
    out += "\r\nStartFragment:";
    append_ten_digits(out, kFragmentStart);
    out += "\r\nEndFragment:";
    append_ten_digits(out, kFragmentStart + fragment.size());
    out += kHtmlBeforeFragment;
    out += fragment;
    out += kHtmlAfterFragment;
    return out;
}

std::optional<std::string> extract_html_fragment(std::string_view block) {
    // The header is a run of "Name:value" lines at the very start; the first line of another
    // shape (normally "<html>" or a comment) ends it, so markup is never read as a header.
    std::optional<std::size_t> start, end;
    std::size_t pos = 0;
    // Stops as soon as both offsets are known, so later lines are not looked at. Only the first
    // line of each name counts.
    while (pos < block.size() && !(start && end)) {
        const std::size_t line_end = block.find_first_of("\r\n", pos);
        const std::string_view line =
            block.substr(pos, line_end == std::string_view::npos ? line_end : line_end - pos);
        // Only the first colon splits the line, so a value such as a web address may contain more.
        // An empty line has no colon and ends the header.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) break;
        const std::string_view name = line.substr(0, colon);
        bool is_name = true;
        for (const char c : name)
            is_name = is_name && is_ascii_letter(c);
        if (!is_name) break;
        const std::string_view value = line.substr(colon + 1);
        if (name == "StartFragment" && !start) {
            start = parse_offset(value, block.size());
            if (!start) return std::nullopt;
        } else if (name == "EndFragment" && !end) {
            end = parse_offset(value, block.size());
            if (!end) return std::nullopt;
        }
        if (line_end == std::string_view::npos) break;
        pos = line_end + 1;
        // CR LF counts as one line end, while a lone CR or LF ends a line too. Without this step
        // the LF would look like an empty line and end the header early.
        if (block[line_end] == '\r' && pos < block.size() && block[pos] == '\n') ++pos;
    }
    // Both offsets were limited to the block's size when parsed, so with start below end the cut
    // lies inside the block.
    if (!start || !end || *start >= *end) return std::nullopt;
    return utf8_lossy(block.substr(*start, *end - *start));
}

// ---- CF_HDROP --------------------------------------------------------------------------------

std::expected<std::vector<std::uint8_t>, std::string> build_hdrop_block(
    std::span<const std::string_view> paths) {
    if (paths.empty()) return std::unexpected(std::string(kEmptyFileList));
    std::vector<std::u16string> wide;
    wide.reserve(paths.size());
    // Counts UTF-16 units, with one terminating zero per path. The paths are converted first
    // because their UTF-8 length does not give this number.
    std::size_t units = 0;
    for (const std::string_view path : paths) {
        wide.push_back(utf8_to_utf16(path));
        units += wide.back().size() + 1;
    }
    // The extra unit is the zero that ends the list. One path of 4 units needs 20 + 2 * (5 + 1) =
    // 32 bytes. Header fields not set below stay zero.
    std::vector<std::uint8_t> block(kDropFilesHeaderSize + 2 * (units + 1), 0);
    put_u32(block.data(), static_cast<std::uint32_t>(kDropFilesHeaderSize));
    put_u32(block.data() + kDropFilesWideFlagOffset, 1);
    std::uint8_t* out = block.data() + kDropFilesHeaderSize;
    for (const std::u16string& path : wide) {
        for (const char16_t unit : path) {
            put_u16(out, unit == 0 ? std::uint16_t{0xFFFD} : std::uint16_t{unit});
            out += 2;
        }
        out += 2;  // the path's terminating zero; the block was zero-filled
    }
    return block;
}

std::expected<std::vector<std::uint8_t>, std::string> build_hdrop_block(
    std::span<const std::string> paths) {
    // The views point into the caller's strings, which suffices because the block is finished
    // before this returns.
    std::vector<std::string_view> views(paths.begin(), paths.end());
    return build_hdrop_block(std::span<const std::string_view>(views));
}

std::optional<std::vector<std::string>> parse_hdrop_block(std::span<const std::uint8_t> block,
                                                          const NarrowPathReader& narrow_path) {
    if (block.size() < kDropFilesHeaderSize) return std::nullopt;
    const std::uint32_t list_offset = get_u32(block.data());
    const bool wide = get_u32(block.data() + kDropFilesWideFlagOffset) != 0;
    // Single-byte lists need the system's ANSI code page, which only Windows knows.
    if (!wide && !narrow_path) return std::nullopt;
    // Comes before the loop so that block.size() - pos cannot wrap there. An offset equal to the
    // block's size passes and leads to an empty list, which is refused at the end.
    if (list_offset < kDropFilesHeaderSize || list_offset > block.size()) return std::nullopt;

    const std::size_t unit_size = wide ? 2 : 1;
    std::vector<std::string> paths;
    std::size_t start = list_offset;  // where the current path began
    // Moves one character at a time and acts only on zeros. With the list at 20 and a 4-unit wide
    // path, the zero at 28 completes the path, start becomes 30, and a zero at 30 ends the list.
    // pos advances only when a whole unit was left, so it never passes the block's end.
    for (std::size_t pos = list_offset;; pos += unit_size) {
        if (block.size() - pos < unit_size) {
            // The list may end with the block instead of an empty path, but a path must end
            // with its zero: without it there is no telling whether it was cut short.
            if (pos != start) return std::nullopt;
            break;
        }
        const bool zero = wide ? get_u16(block.data() + pos) == 0 : block[pos] == 0;
        if (!zero) continue;
        if (pos == start) break;  // an empty path ends the list
        const auto bytes = block.subspan(start, pos - start);
        if (wide) {
            // Units are assembled from bytes because the list may begin at an odd offset, where
            // reading char16_t directly would be misaligned.
            std::u16string path(bytes.size() / 2, u'\0');
            for (std::size_t i = 0; i < path.size(); ++i)
                path[i] = get_u16(bytes.data() + 2 * i);
            paths.push_back(utf16_to_utf8_lossy(path));
        } else {
            paths.push_back(narrow_path(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
        }
        start = pos + unit_size;
    }
    if (paths.empty()) return std::nullopt;
    return paths;
}

// ---- Bitmaps ---------------------------------------------------------------------------------

std::expected<RgbaImage, std::string> dib_to_rgba(std::span<const std::uint8_t> dib) {
    const std::uint8_t* const data = dib.data();
    // The header's size is its own first field, so four bytes must exist before it can be read.
    if (dib.size() < 4) return std::unexpected(std::string("bitmap data too short"));
    const std::uint32_t header_size = get_u32(data);
    // The accepted sizes are BITMAPINFOHEADER and its V2, V3, V4 and V5 successors. The smallest
    // holds 40 bytes, so after the next check the fields up to the colour count can be read
    // without further tests.
    if (header_size != 40 && header_size != 52 && header_size != 56 && header_size != 108 &&
        header_size != 124) {
        return std::unexpected("unsupported bitmap header of " + std::to_string(header_size) +
                               " bytes");
    }
    if (dib.size() < header_size) return std::unexpected(std::string("bitmap header cut short"));

    const std::int32_t width = get_i32(data + kWidthAt);
    const std::int32_t height = get_i32(data + kHeightAt);
    if (width <= 0 || height == 0 || height == INT32_MIN) {
        return std::unexpected("bitmap size out of range: " + size_text(width, height));
    }
    const bool top_down = height < 0;
    const auto columns = static_cast<std::size_t>(width);
    // Height is widened before it is negated. A height of -600 means 600 rows stored from the top;
    // 600 means the same number stored from the bottom.
    const auto rows = static_cast<std::size_t>(top_down ? -std::int64_t{height} : height);
    // Both factors are below 2^31, so the 64-bit product cannot wrap. The test comes before the
    // output is allocated, so a false size in the header cannot demand unlimited memory.
    if (std::uint64_t{columns} * rows > kMaxPicturePixels) {
        return std::unexpected("bitmap too large: " + size_text(width, height));
    }
    const unsigned bits = get_u16(data + kBitCountAt);
    const std::uint32_t compression = get_u32(data + kCompressionAt);
    if (bits != 16 && bits != 24 && bits != 32) {
        return std::unexpected("unsupported bitmap depth of " + std::to_string(bits) + " bits");
    }

    // Where the pixels start: after the header, any masks that follow a plain
    // BITMAPINFOHEADER, and the optional colour table.
    std::uint64_t pixel_offset = header_size;
    std::expected<PixelLayout, std::string> layout;
    if (compression == kBiRgb) {
        // Five bits per colour; the top bit belongs to no channel, so these pictures are opaque.
        if (bits == 16) layout = check_masks(0x7C00, 0x03E0, 0x001F, 0, bits);
        if (bits == 24) layout = check_masks(0xFF0000, 0x00FF00, 0x0000FF, 0, bits);
        // Nominally the fourth byte is unused; programs that write alpha put it there.
        if (bits == 32) layout = check_masks(0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000, bits);
    } else if ((compression == kBiBitfields || compression == kBiAlphaBitfields) && bits != 24) {
        // The alpha mask is a header field from the V3 header on; a plain header followed by
        // four masks carries it too.
        const bool with_alpha = header_size >= 56 || (header_size == kBitmapInfoHeaderSize &&
                                                      compression == kBiAlphaBitfields);
        // A plain header is followed by its masks, which land at the same offsets, 40 to 52, as
        // the mask fields of the longer headers. The reads below therefore serve both cases, but
        // here the block must first be shown to reach that far.
        if (header_size == kBitmapInfoHeaderSize) {
            pixel_offset += compression == kBiAlphaBitfields ? 16 : 12;
            if (dib.size() < pixel_offset) {
                return std::unexpected(std::string("bitmap colour masks missing"));
            }
        }
        layout = check_masks(get_u32(data + kRedMaskAt), get_u32(data + kGreenMaskAt),
                             get_u32(data + kBlueMaskAt),
                             with_alpha ? get_u32(data + kAlphaMaskAt) : 0, bits);
    } else {
        return std::unexpected("unsupported bitmap compression " + std::to_string(compression) +
                               " at " + std::to_string(bits) + " bits");
    }
    if (!layout) return std::unexpected(std::move(layout.error()));
    // A colour table is stepped over unread, as pixels of these depths hold their colours
    // themselves. Its entries take 4 bytes each.
    pixel_offset += std::uint64_t{get_u32(data + kColoursUsedAt)} * 4;

    const std::size_t pixel_bytes = bits / 8;
    // Rows are padded to whole 32-bit words: 3 columns at 24 bits are 72 bits, (72 + 31) / 32 = 3
    // words, so 12 bytes for 9 bytes of pixels.
    const std::size_t stride = (columns * bits + 31) / 32 * 4;
    const std::size_t row_bytes = columns * pixel_bytes;
    // Windows' own CF_DIBV5 (made from a screenshot's bitmap) repeats the three colour masks
    // after a header that already holds them, as a plain header would carry them: they are
    // skipped when they are there and the block has room for them beside every pixel.
    if (compression == kBiBitfields && header_size > kBitmapInfoHeaderSize &&
        pixel_offset == header_size && dib.size() >= pixel_offset + 12 &&
        get_u32(data + pixel_offset) == get_u32(data + kRedMaskAt) &&
        get_u32(data + pixel_offset + 4) == get_u32(data + kGreenMaskAt) &&
        get_u32(data + pixel_offset + 8) == get_u32(data + kBlueMaskAt) &&
        (dib.size() - pixel_offset - 12) / stride >= rows) {
        // The room test protects pixels that merely equal the masks. A 2x2 picture at 32 bits
        // needs 16 bytes: with 28 after the header, 16 / 8 = 2 rows still fit and the masks are
        // skipped; with 16 only 4 remain, so nothing is.
        pixel_offset += 12;
    }
    // Every row but the last needs its padding; the last may stop at its final pixel.
    if (pixel_offset > dib.size() || dib.size() - pixel_offset < row_bytes ||
        (dib.size() - pixel_offset - row_bytes) / stride < rows - 1) {
        // The tests above run in an order that keeps the subtractions from wrapping, and divide so
        // that no product can overflow. For 3 columns, 2 rows and 24 bits, 21 bytes suffice, since
        // (21 - 9) / 12 = 1; with 20 the result is 0 and the block is refused.
        return std::unexpected(std::string("bitmap pixel data cut short"));
    }

    RgbaImage image;
    image.width = static_cast<std::uint32_t>(columns);
    image.height = static_cast<std::uint32_t>(rows);
    image.pixels.resize(columns * rows * 4);
    const bool has_alpha = layout->alpha.mask != 0;
    const bool standard = bits == 32 && is_standard_32_bit(*layout);
    // Collects the alpha bits of the whole picture. Whether alpha was really written is known only
    // after the last pixel, so the opaque correction has to wait until the loop is done.
    std::uint32_t alpha_seen = 0;
    for (std::size_t y = 0; y < rows; ++y) {
        // The output begins with the top row, which a bottom-up bitmap stores last.
        const std::size_t source_row = top_down ? y : rows - 1 - y;
        const std::uint8_t* in = data + pixel_offset + source_row * stride;
        std::uint8_t* out = image.pixels.data() + y * columns * 4;
        if (standard) {
            for (std::size_t x = 0; x < columns; ++x, in += 4, out += 4) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = has_alpha ? in[3] : 255;
                alpha_seen |= in[3];
            }
        } else if (bits == 24) {
            for (std::size_t x = 0; x < columns; ++x, in += 3, out += 4) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = 255;
            }
        } else {
            for (std::size_t x = 0; x < columns; ++x, in += pixel_bytes, out += 4) {
                // Only 16-bit pixels and 32-bit pixels with unusual masks get here; 24-bit ones
                // have their own branch above.
                const std::uint32_t pixel = bits == 16 ? get_u16(in) : get_u32(in);
                out[0] = layout->red.read(pixel);
                out[1] = layout->green.read(pixel);
                out[2] = layout->blue.read(pixel);
                out[3] = has_alpha ? layout->alpha.read(pixel) : 255;
                alpha_seen |= out[3];
            }
        }
    }
    // All alpha zero is what a writer that ignores alpha leaves; such a picture is opaque.
    if (has_alpha && alpha_seen == 0) {
        // Starts at the first pixel's alpha byte and steps from pixel to pixel, leaving the
        // colours as they were read.
        for (std::size_t i = 3; i < image.pixels.size(); i += 4)
            image.pixels[i] = 255;
    }
    return image;
}

namespace {

// The bytes of each row of a bitmap of `image`'s size at `bits` per pixel, padded to whole
// 32-bit words; refused when the header's 31- and 32-bit fields cannot describe it or the
// image's pixels do not match its size.
std::expected<std::size_t, std::string> bitmap_row_bytes(const RgbaImage& image, unsigned bits) {
    // Width and height are signed fields in the header, and a larger height would read back as
    // negative, meaning top-down.
    constexpr std::uint32_t kLargest = std::numeric_limits<std::int32_t>::max();
    if (image.width == 0 || image.height == 0 || image.width > kLargest ||
        image.height > kLargest) {
        return std::unexpected("bitmap size out of range: " + size_text(image.width, image.height));
    }
    // The header records the pixel size in 32 bits.
    const std::uint64_t row_bytes = (std::uint64_t{image.width} * bits + 31) / 32 * 4;
    // Divides instead of multiplying to stay clear of overflow; row_bytes is not 0 because the
    // width is not. At 32 bits, 40000x30000 has rows of 160000 bytes, of which 26843 fit, so it is
    // refused.
    if (image.height > std::numeric_limits<std::uint32_t>::max() / row_bytes) {
        return std::unexpected("image too large for a bitmap: " +
                               size_text(image.width, image.height));
    }
    // The writers index the pixels by width and height alone, so a shorter buffer would be read
    // past its end.
    if (image.pixels.size() != std::uint64_t{image.width} * image.height * 4) {
        return std::unexpected(std::string("image pixel data does not match its size"));
    }
    return static_cast<std::size_t>(row_bytes);
}

// Writes only the fields that are not zero in both writers' bitmaps. The caller must pass at least
// 40 zero-filled bytes, since the resolution and colour counts are left as they are.
void put_bitmap_header(std::uint8_t* header, std::uint32_t header_size, const RgbaImage& image,
                       std::uint16_t bits, std::uint32_t compression, std::size_t pixel_bytes) {
    put_u32(header, header_size);
    put_u32(header + kWidthAt, image.width);
    put_u32(header + kHeightAt, image.height);  // positive: rows bottom-up
    put_u16(header + kPlanesAt, 1);
    put_u16(header + kBitCountAt, bits);
    put_u32(header + kCompressionAt, compression);
    put_u32(header + kSizeImageAt, static_cast<std::uint32_t>(pixel_bytes));
}

// A channel of a straight-alpha pixel drawn over white, rounded to nearest.
std::uint8_t over_white(std::uint8_t channel, std::uint8_t alpha) {
    // Alpha 0 gives 255 and alpha 255 gives the channel unchanged. Black at alpha 128 gives (0 +
    // 255 * 127 + 127) / 255 = 127. Adding 127 before the division does the rounding.
    return static_cast<std::uint8_t>((channel * alpha + 255 * (255 - alpha) + 127) / 255);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> rgba_to_dib_on_white(const RgbaImage& image) {
    const auto row = bitmap_row_bytes(image, 24);
    if (!row) return std::unexpected(row.error());
    const std::size_t pixel_bytes = *row * image.height;
    // The zero fill also covers the padding at the end of each row, which the loop does not write.
    std::vector<std::uint8_t> dib(kBitmapInfoHeaderSize + pixel_bytes, 0);
    put_bitmap_header(dib.data(), kBitmapInfoHeaderSize, image, 24, kBiRgb, pixel_bytes);
    for (std::size_t y = 0; y < image.height; ++y) {
        // Bitmap row 0 takes the image's last row. Input rows are width * 4 bytes without padding,
        // whereas output rows advance by the padded size.
        const std::uint8_t* in = image.pixels.data() + (image.height - 1 - y) * image.width * 4;
        std::uint8_t* out = dib.data() + kBitmapInfoHeaderSize + y * *row;
        for (std::size_t x = 0; x < image.width; ++x, in += 4, out += 3) {
            out[0] = over_white(in[2], in[3]);
            out[1] = over_white(in[1], in[3]);
            out[2] = over_white(in[0], in[3]);
        }
    }
    return dib;
}

std::expected<std::vector<std::uint8_t>, std::string> rgba_to_dibv5(const RgbaImage& image) {
    const auto row_bytes = bitmap_row_bytes(image, 32);
    if (!row_bytes) return std::unexpected(row_bytes.error());
    const std::size_t pixel_bytes = *row_bytes * image.height;

    std::vector<std::uint8_t> dib(kBitmapV5HeaderSize + pixel_bytes, 0);
    std::uint8_t* const header = dib.data();
    // The masks lie inside this header, so none follow it and the pixels begin at byte 124.
    put_bitmap_header(header, kBitmapV5HeaderSize, image, 32, kBiBitfields, pixel_bytes);
    put_u32(header + kRedMaskAt, 0x00FF0000);
    put_u32(header + kGreenMaskAt, 0x0000FF00);
    put_u32(header + kBlueMaskAt, 0x000000FF);
    put_u32(header + kAlphaMaskAt, 0xFF000000);
    put_u32(header + kColourSpaceAt, kLcsSrgb);
    put_u32(header + kIntentAt, kLcsGmImages);

    const std::size_t row = *row_bytes;
    for (std::size_t y = 0; y < image.height; ++y) {
        // One row size serves both sides: at 32 bits a row is width * 4 bytes and needs no
        // padding, just like the image's own rows.
        const std::uint8_t* in = image.pixels.data() + (image.height - 1 - y) * row;
        std::uint8_t* out = dib.data() + kBitmapV5HeaderSize + y * row;
        for (std::size_t x = 0; x < image.width; ++x, in += 4, out += 4) {
            // Red and blue change places, because the masks set above put blue in the lowest byte;
            // alpha is copied without multiplying the colours by it.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
        }
    }
    return dib;
}

}  // namespace nimbrel
