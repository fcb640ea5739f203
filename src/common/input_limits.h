#pragma once

#include <cstddef>
#include <cstdint>

namespace nimbrel {

// What the program takes from other programs at most. The clipboard's owner can be any
// program, and a careless or hostile one can announce or send any amount; everything the
// program keeps is held in memory and rewritten with each capture, so one oversized entry
// would slow every later one and could exhaust the memory.

// Longer texts are not recorded: nobody pastes 32 MiB back from a history, and the store
// file stays small enough to rewrite in a moment.
inline constexpr std::size_t kMaxTextBytes = std::size_t{32} << 20;

// Larger pictures are not decoded: 2^27 pixels (512 MiB as RGBA) holds an 8K screen and the
// photos of today's largest phone cameras (108 megapixels), and is checked from a picture's
// header before any pixel memory is taken.
inline constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{1} << 27;

// The most pixels one byte of an encoded picture can stand for, format by format, from how
// far its compression can go at best: a file that claims more pixels than its bytes can hold
// has ended early (or lies), and is refused from its header, before memory is taken for its
// pixels. Loaders fill the pixels a truncated file lacks, so that a few dozen bytes could
// otherwise become a gigabyte.
inline constexpr std::uint64_t kPngPixelsPerByte = 1032 * 8;       // deflate's best, 1 bit a pixel
inline constexpr std::uint64_t kGifPixelsPerByte = 4096 * 8 / 12;  // 12-bit codes of 4096
inline constexpr std::uint64_t kJpegPixelsPerByte = 64 * 8;        // a 1-bit DC code per 8x8 block
inline constexpr std::uint64_t kBmpPixelsPerByte = 255 * 255 / 4 + 1;  // an RLE skip of 4 bytes
// TIFF's and WebP's many codings are bounded generously: deflate's like PNG, WebP's long
// back-references.
inline constexpr std::uint64_t kTiffPixelsPerByte = kPngPixelsPerByte;
inline constexpr std::uint64_t kWebpPixelsPerByte = 4096 * 4;

constexpr bool encoding_can_hold(std::uint64_t pixels, std::size_t encoded_bytes,
                                 std::uint64_t pixels_per_byte) {
    return pixels / pixels_per_byte <= encoded_bytes;
}

// The encoded bytes of one picture taken from the clipboard: a compressed picture at the
// pixel cap fits, and so does an uncompressed bitmap of a 4K screen.
inline constexpr std::size_t kMaxPictureBytes = std::size_t{64} << 20;

// "settings.json" holds a few short fields; a larger file is damaged, not settings.
inline constexpr std::size_t kMaxSettingsFileBytes = std::size_t{1} << 20;

// A copied file list, as URIs: room for tens of thousands of files.
inline constexpr std::size_t kMaxFileListBytes = std::size_t{16} << 20;

}  // namespace nimbrel
