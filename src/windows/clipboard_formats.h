#pragma once

// The byte layouts the Windows clipboard uses for rich text, file lists and bitmaps, built
// and read without any OS header so that every platform builds them and the tests pin them.
// All multi-byte fields are little-endian, as Windows stores them.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clipboard/writer.h"
#include "common/png_codec.h"

namespace nimbrel {

// ---- "HTML Format" ----------------------------------------------------------------------

// The "HTML Format" block for one fragment: a "Version:0.9" header with the four offsets as
// ten-digit numbers, then the fragment, unchanged, wrapped in <html><body> and the fragment
// markers. The block is 181 + fragment.size() bytes and carries no terminating zero.
// Refused only for a fragment whose offsets would not fit in ten digits (about 9.3 GiB).
std::expected<std::string, std::string> build_html_clipboard_data(std::string_view fragment);

// The fragment of an "HTML Format" block: the bytes between the offsets that the header
// lines "StartFragment:" and "EndFragment:" give, as UTF-8 (ill-formed bytes become U+FFFD).
// Absent (nullopt) when the block has no such header lines, an offset is not a plain decimal
// number, the offsets are reversed or run past the block, or the fragment is empty.
std::optional<std::string> extract_html_fragment(std::string_view block);

// ---- CF_HDROP -----------------------------------------------------------------------------

// The CF_HDROP block for a list of paths given as UTF-8: a 20-byte header (list offset 20,
// wide-character flag 1), each path in UTF-16LE with a terminating zero, then one more zero.
// Ill-formed UTF-8 and NUL characters (which the list format cannot carry inside a path)
// become U+FFFD, so the block keeps one entry per path. An empty list is refused with
// "文件列表为空", the writer's own message for it, so a caller that builds the block before
// opening the clipboard needs no check of its own.
std::expected<std::vector<std::uint8_t>, std::string> build_hdrop_block(
    std::span<const std::string> paths);
std::expected<std::vector<std::uint8_t>, std::string> build_hdrop_block(
    std::span<const std::string_view> paths);

// Turns one path of a single-byte list (in the system's ANSI code page) into UTF-8.
using NarrowPathReader = std::function<std::string(std::string_view)>;

// The paths of a CF_HDROP block in list order, converted from UTF-16 (unpaired surrogates
// become U+FFFD), or from single bytes by `narrow_path`. Absent when the block is malformed
// (too short, a list offset inside the header or past the end, a path without its
// terminating zero), uses single-byte characters and no `narrow_path` is given, or holds no
// path. Every offset is checked against the block: another program wrote it.
std::optional<std::vector<std::string>> parse_hdrop_block(std::span<const std::uint8_t> block,
                                                          const NarrowPathReader& narrow_path = {});

// ---- Device-independent bitmaps -----------------------------------------------------------

// Converts a packed device-independent bitmap (CF_DIB or CF_DIBV5 data: header, optional
// masks and colour table, pixels) to RGBA rows from the top. Understood: BITMAPINFOHEADER
// and its V2 to V5 successors; 16, 24 and 32 bits per pixel; uncompressed or with bit-field
// masks (also repeated after a V4 or V5 header, as Windows writes them); rows bottom-up or
// top-down. Alpha comes from the alpha mask (32-bit uncompressed
// data: the fourth byte) and is taken as straight, not premultiplied; where there is no
// alpha, or every alpha value is zero (what programs that ignore alpha leave behind), the
// picture is opaque. Anything else is refused with a message naming what is wrong.
std::expected<RgbaImage, std::string> dib_to_rgba(std::span<const std::uint8_t> dib);

// A CF_DIBV5 block for RGBA pixels: a 124-byte BITMAPV5HEADER (32 bits per pixel,
// BI_BITFIELDS with the masks R 0x00FF0000, G 0x0000FF00, B 0x000000FF, A 0xFF000000,
// colour space sRGB, rendering intent "images"), then the pixels as BGRA with straight
// alpha (what Windows' own readers of the format take), rows bottom-up (positive height).
// Refused when the image is empty, its pixel buffer does not match its size, or it is too
// large for the header's 32-bit fields.
std::expected<std::vector<std::uint8_t>, std::string> rgba_to_dibv5(const RgbaImage& image);

// A CF_DIB block for programs that know no transparency (Paint, WordPad, and CF_BITMAP that
// Windows makes from it): a 40-byte BITMAPINFOHEADER, 24 bits per pixel, uncompressed, rows
// bottom-up and padded to 4 bytes, every pixel drawn over white. Refused as rgba_to_dibv5.
std::expected<std::vector<std::uint8_t>, std::string> rgba_to_dib_on_white(const RgbaImage& image);

}  // namespace nimbrel
