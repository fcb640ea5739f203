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

// The encoded bytes of one picture taken from the clipboard: a compressed picture at the
// pixel cap fits, and so does an uncompressed bitmap of a 4K screen.
inline constexpr std::size_t kMaxPictureBytes = std::size_t{64} << 20;

// "settings.json" holds a few short fields; a larger file is damaged, not settings.
inline constexpr std::size_t kMaxSettingsFileBytes = std::size_t{1} << 20;

// A copied file list, as URIs: room for tens of thousands of files.
inline constexpr std::size_t kMaxFileListBytes = std::size_t{16} << 20;

}  // namespace nimbrel
