#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct libdeflate_compressor;

namespace nimbrel {

// Reusable working memory for PNG encoding. Large captures need tens of megabytes of
// scratch space; keeping it between calls avoids paying for fresh pages on every image.
struct PngScratch {
    std::vector<std::uint8_t> filtered;  // filter byte + row, for every row
    std::string encoded;                 // the finished file

    // The compressor's tables are large too; it is created on first use and kept.
    struct CompressorFree {
        void operator()(libdeflate_compressor* instance) const noexcept;
    };
    std::unique_ptr<libdeflate_compressor, CompressorFree> compressor;

    // Frees the buffers grown past what an everyday picture needs: a screenshot's tens of
    // megabytes would otherwise stay with the program for good. The compressor stays.
    void release_large_buffers();
};

// Encodes 8-bit RGBA pixels (rows top to bottom, 4 bytes per pixel, exactly width*height*4
// bytes) as a non-interlaced PNG. The result lives in scratch.encoded.
std::expected<void, std::string> encode_png_rgba(std::uint32_t width, std::uint32_t height,
                                                 std::span<const std::uint8_t> pixels,
                                                 PngScratch& scratch);

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width*height*4 bytes, RGBA
};

// Decodes any PNG (every colour type and bit depth) to 8-bit RGBA.
std::expected<RgbaImage, std::string> decode_png_rgba(std::span<const std::uint8_t> png);

}  // namespace nimbrel
