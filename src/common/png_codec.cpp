#include "common/png_codec.h"

#include <libdeflate.h>
#include <png.h>

#include <array>
#include <cstring>
#include <limits>
#include <string_view>

#include "common/input_limits.h"

namespace nimbrel {

void PngScratch::release_large_buffers() {
    // About a 1000 x 1000 picture: kept, since such pictures come often and fresh pages cost.
    constexpr std::size_t kKeptBytes = 4 << 20;
    if (filtered.capacity() > kKeptBytes) std::vector<std::uint8_t>().swap(filtered);
    if (encoded.capacity() > kKeptBytes) std::string().swap(encoded);
}

void PngScratch::CompressorFree::operator()(libdeflate_compressor* instance) const noexcept {
    libdeflate_free_compressor(instance);
}

namespace {

// A fixed "Up" filter and a low libdeflate level: screenshots (flat areas, text, gradients)
// come out a little larger than with an adaptive filter and a high level, in a fraction of
// the time. Level 3 was the best speed/size point measured on typical captures.
constexpr int kCompressionLevel = 3;
constexpr std::uint8_t kFilterUp = 2;

// PNG limits widths, heights and chunk lengths to 31 bits.
constexpr std::uint32_t kPngMax = 0x7FFF'FFFF;

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kChunkOverhead = 12;  // length, type, CRC
constexpr std::size_t kIhdrDataSize = 13;
constexpr std::size_t kIdatDataOffset =
    kSignature.size() + kChunkOverhead + kIhdrDataSize + 8;  // after IDAT's length and type

// GCC/Clang vector type: one plain loop that compiles to SIMD subtraction on every target.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

std::uint8_t* as_bytes(char* data) {
    return reinterpret_cast<std::uint8_t*>(data);
}

void put_u32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

// Writes a chunk's length and type in front of `data_size` bytes already in place at
// `chunk + 8`, and its CRC behind them. Returns the end of the chunk.
std::uint8_t* finish_chunk(std::uint8_t* chunk, std::string_view type, std::size_t data_size) {
    put_u32(chunk, static_cast<std::uint32_t>(data_size));
    std::memcpy(chunk + 4, type.data(), 4);
    const std::uint32_t crc = libdeflate_crc32(0, chunk + 4, data_size + 4);
    put_u32(chunk + 8 + data_size, crc);
    return chunk + data_size + kChunkOverhead;
}

// out[i] = row[i] - above[i] (mod 256): the "Up" filter.
void filter_up(std::uint8_t* out, const std::uint8_t* row, const std::uint8_t* above,
               std::size_t size) {
    std::size_t i = 0;
    for (; i + sizeof(Bytes16) <= size; i += sizeof(Bytes16)) {
        Bytes16 current;
        Bytes16 previous;
        std::memcpy(&current, row + i, sizeof current);
        std::memcpy(&previous, above + i, sizeof previous);
        current -= previous;
        std::memcpy(out + i, &current, sizeof current);
    }
    for (; i < size; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
    }
}

struct PngImageFree {
    png_image* image;
    ~PngImageFree() { png_image_free(image); }
};

}  // namespace

std::expected<void, std::string> encode_png_rgba(std::uint32_t width, std::uint32_t height,
                                                 std::span<const std::uint8_t> pixels,
                                                 PngScratch& scratch) {
    if (width == 0 || height == 0 || width > kPngMax || height > kPngMax) {
        return std::unexpected("PNG image size out of range: " + std::to_string(width) + "x" +
                               std::to_string(height));
    }
    // 31-bit width and height: these products fit in 64 bits.
    const std::uint64_t row_bytes = std::uint64_t{width} * 4;
    const std::uint64_t image_bytes = row_bytes * height;
    const std::uint64_t filtered_bytes = (row_bytes + 1) * height;
    if (filtered_bytes > std::numeric_limits<std::size_t>::max() / 2) {
        return std::unexpected(std::string("PNG image too large"));
    }
    if (pixels.size() != image_bytes) {
        return std::unexpected(std::string("PNG pixel data does not match the image size"));
    }

    // The buffer only ever grows, and only its front is used: growing it again after a smaller
    // image would zero the memory for nothing.
    if (scratch.filtered.size() < filtered_bytes) scratch.filtered.resize(filtered_bytes);
    std::uint8_t* filtered = scratch.filtered.data();
    const std::uint8_t* source = pixels.data();
    const auto row_size = static_cast<std::size_t>(row_bytes);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* out = filtered + std::size_t{y} * (row_size + 1);
        const std::uint8_t* row = source + std::size_t{y} * row_size;
        out[0] = kFilterUp;
        // Above the first row the filter sees zeros, so that row stays as it is.
        if (y == 0) {
            std::memcpy(out + 1, row, row_size);
        } else {
            filter_up(out + 1, row, row - row_size, row_size);
        }
    }

    if (!scratch.compressor) {
        scratch.compressor.reset(libdeflate_alloc_compressor(kCompressionLevel));
        if (!scratch.compressor) return std::unexpected(std::string("out of memory"));
    }
    libdeflate_compressor* compressor = scratch.compressor.get();
    const auto filtered_size = static_cast<std::size_t>(filtered_bytes);
    const std::size_t deflate_bound = libdeflate_zlib_compress_bound(compressor, filtered_size);
    const std::size_t file_bound = kIdatDataOffset + deflate_bound + 4 + kChunkOverhead;

    bool compressed = true;
    // Nothing worth keeping is in the string; clearing it avoids a copy if it must grow.
    scratch.encoded.clear();
    scratch.encoded.resize_and_overwrite(file_bound, [&](char* data, std::size_t) {
        std::uint8_t* const begin = as_bytes(data);
        std::memcpy(begin, kSignature.data(), kSignature.size());

        std::uint8_t* const ihdr = begin + kSignature.size();
        std::uint8_t* fields = ihdr + 8;
        put_u32(fields, width);
        put_u32(fields + 4, height);
        fields[8] = 8;   // bits per channel
        fields[9] = 6;   // colour type: RGB with alpha
        fields[10] = 0;  // compression: deflate
        fields[11] = 0;  // filtering: adaptive (per-row filter byte)
        fields[12] = 0;  // no interlacing
        std::uint8_t* const idat = finish_chunk(ihdr, "IHDR", kIhdrDataSize);

        const std::size_t zlib_size =
            libdeflate_zlib_compress(compressor, filtered, filtered_size, idat + 8, deflate_bound);
        if (zlib_size == 0 || zlib_size > kPngMax) {
            compressed = false;
            return std::size_t{0};
        }
        std::uint8_t* const iend = finish_chunk(idat, "IDAT", zlib_size);
        std::uint8_t* const end = finish_chunk(iend, "IEND", 0);
        return static_cast<std::size_t>(end - begin);
    });
    if (!compressed) return std::unexpected(std::string("PNG image too large"));
    return {};
}

std::expected<RgbaImage, std::string> decode_png_rgba(std::span<const std::uint8_t> png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const PngImageFree release{&image};
    if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
        return std::unexpected(std::string(image.message));
    }
    const std::uint64_t pixel_count = std::uint64_t{image.width} * image.height;
    // Decoding allocates the whole picture up front, before the data proves to be real; a
    // small file claiming a huge size must not be able to ask for more.
    if (pixel_count > kMaxPicturePixels) {
        return std::unexpected("PNG image too large: " + std::to_string(image.width) + "x" +
                               std::to_string(image.height));
    }
    if (!encoding_can_hold(pixel_count, png.size(), kPngPixelsPerByte)) {
        return std::unexpected("PNG image ends before its " + std::to_string(image.width) + "x" +
                               std::to_string(image.height) + " pixels");
    }
    image.format = PNG_FORMAT_RGBA;
    // 16-bit files without colour-space information are taken as sRGB like 8-bit ones, so
    // that their values are only scaled down, never re-gamma'd.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;

    RgbaImage result;
    result.width = image.width;
    result.height = image.height;
    result.pixels.resize(static_cast<std::size_t>(pixel_count * 4));
    if (png_image_finish_read(&image, nullptr, result.pixels.data(), 0, nullptr) == 0) {
        return std::unexpected(std::string(image.message));
    }
    return result;
}

}  // namespace nimbrel
