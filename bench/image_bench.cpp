// Image ingestion costs: thumbnail resampling against one plain pass over the pixels, and the
// PNG encoder against libpng with its default settings.

#include <benchmark/benchmark.h>
#include <png.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <span>
#include <vector>

#include "common/png_codec.h"
#include "store/history_store.h"
#include "store/image_files.h"

namespace {

using nimbrel::PngScratch;

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;

    void fill(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
              std::array<std::uint8_t, 3> rgb) {
        for (std::uint32_t y = y0; y < std::min(y1, height); ++y) {
            for (std::uint32_t x = x0; x < std::min(x1, width); ++x) {
                set(x, y, rgb);
            }
        }
    }
    void set(std::uint32_t x, std::uint32_t y, std::array<std::uint8_t, 3> rgb) {
        std::uint8_t* p = pixels.data() + (std::size_t{y} * width + x) * 4;
        p[0] = rgb[0];
        p[1] = rgb[1];
        p[2] = rgb[2];
        p[3] = 255;
    }
};

std::uint8_t byte(std::uint32_t value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

// Something like a desktop capture: a gradient background, windows with flat fills, title
// bars and lines of text made of a small repeating glyph set, and one photo-like area.
Picture make_screenshot(std::uint32_t width, std::uint32_t height) {
    Picture picture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    std::mt19937 random(12345);
    const auto uniform = [&](std::uint32_t limit) {
        return static_cast<std::uint32_t>(random() % limit);
    };

    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t shade = byte(40 + y * 80 / height);
        picture.fill(0, y, width, y + 1, {shade, byte(shade + 20u), byte(shade + 60u)});
    }

    // 26 glyphs of 7x11 pixels.
    std::array<std::array<bool, 7 * 11>, 26> glyphs{};
    for (auto& glyph : glyphs) {
        for (bool& dot : glyph) {
            dot = uniform(100) < 35;
        }
    }

    const std::uint32_t windows = 6;
    for (std::uint32_t w = 0; w < windows; ++w) {
        const std::uint32_t x0 = uniform(width * 2 / 3);
        const std::uint32_t y0 = uniform(height * 2 / 3);
        const std::uint32_t x1 = std::min(width, x0 + width / 4 + uniform(width / 3));
        const std::uint32_t y1 = std::min(height, y0 + height / 4 + uniform(height / 3));
        const std::uint8_t paper = byte(235 + uniform(20));
        picture.fill(x0, y0, x1, y1, {paper, paper, paper});
        for (std::uint32_t x = x0; x < x1; ++x) {
            const std::uint8_t blue = byte(120 + (x - x0) * 100 / (x1 - x0));
            picture.fill(x, y0, x + 1, std::min(y1, y0 + 28), {30, 60, blue});
        }
        for (std::uint32_t line_y = y0 + 40; line_y + 11 < y1; line_y += 18) {
            std::uint32_t x = x0 + 10;
            while (x + 8 < x1 - 10) {
                const std::uint32_t word = 2 + uniform(9);
                for (std::uint32_t g = 0; g < word && x + 8 < x1 - 10; ++g, x += 8) {
                    const auto& glyph = glyphs[uniform(26)];
                    for (std::uint32_t gy = 0; gy < 11; ++gy) {
                        for (std::uint32_t gx = 0; gx < 7; ++gx) {
                            if (glyph[gy * 7 + gx]) picture.set(x + gx, line_y + gy, {20, 20, 30});
                        }
                    }
                }
                x += 8;
            }
        }
    }

    // A photo: smooth colours with a little noise.
    const std::uint32_t px0 = width / 10;
    const std::uint32_t py0 = height / 2;
    for (std::uint32_t y = py0; y < std::min(height, py0 + height / 3); ++y) {
        for (std::uint32_t x = px0; x < std::min(width, px0 + width / 4); ++x) {
            picture.set(
                x, y,
                {byte(x * 3 + uniform(8)), byte(y * 2 + uniform(8)), byte((x + y) + uniform(8))});
        }
    }
    return picture;
}

const Picture& screenshot(std::uint32_t width, std::uint32_t height) {
    static const Picture full_hd = make_screenshot(1920, 1080);
    static const Picture ultra_hd = make_screenshot(3840, 2160);
    return width == 1920 && height == 1080 ? full_hd : ultra_hd;
}

const Picture& picture_for(const benchmark::State& state) {
    return screenshot(static_cast<std::uint32_t>(state.range(0)),
                      static_cast<std::uint32_t>(state.range(1)));
}

void set_pixel_throughput(benchmark::State& state, const Picture& picture) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(picture.pixels.size()));
}

// The reference for the thumbnail: read every byte once.
void BM_ReadPass(benchmark::State& state) {
    const Picture& picture = picture_for(state);
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (const std::uint8_t value : picture.pixels) {
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    set_pixel_throughput(state, picture);
}
BENCHMARK(BM_ReadPass)->Args({3840, 2160})->Unit(benchmark::kMillisecond);

// The pass above sixteen bytes at a time (that loop stays scalar at -O2): the fastest plain
// read of every pixel, the fair yardstick for work that must look at each one.
std::uint64_t sum_bytes_vectorised(const Picture& picture) {
    using Bytes8 = std::uint8_t __attribute__((vector_size(8)));
    using Words8 = std::uint16_t __attribute__((vector_size(16)));
    std::uint64_t sum = 0;
    const std::uint8_t* p = picture.pixels.data();
    const std::size_t blocks = picture.pixels.size() / 16;
    for (std::size_t i = 0; i < blocks;) {
        // 16-bit lanes hold 257 additions of 255; fold them into the total before that.
        Words8 low{};
        Words8 high{};
        const std::size_t stop = std::min(blocks, i + 257);
        for (; i < stop; ++i) {
            Bytes8 first;
            Bytes8 second;
            std::memcpy(&first, p + i * 16, 8);
            std::memcpy(&second, p + i * 16 + 8, 8);
            low += __builtin_convertvector(first, Words8);
            high += __builtin_convertvector(second, Words8);
        }
        for (int lane = 0; lane < 8; ++lane) {
            sum += std::uint64_t{low[lane]} + high[lane];
        }
    }
    return sum;
}

void BM_ReadPassVector(benchmark::State& state) {
    const Picture& picture = picture_for(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(sum_bytes_vectorised(picture));
    set_pixel_throughput(state, picture);
}
BENCHMARK(BM_ReadPassVector)->Args({3840, 2160})->Unit(benchmark::kMillisecond);

// The thumbnail against the vectorised read pass over the same pixels, timed in the same
// loop: a thumbnail has to read every pixel once, so the ratio is what its arithmetic costs.
void BM_MakeThumbnail(benchmark::State& state) {
    const Picture& picture = picture_for(state);
    double subject = 0, reference = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sum_bytes_vectorised(picture));
        reference +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        start = std::chrono::steady_clock::now();
        auto thumbnail = nimbrel::make_thumbnail(picture.width, picture.height, picture.pixels);
        benchmark::DoNotOptimize(thumbnail.data());
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        subject += elapsed;
        state.SetIterationTime(elapsed);
    }
    state.counters["ref_ms"] = reference * 1e3 / static_cast<double>(state.iterations());
    state.counters["ratio"] = subject / reference;
    set_pixel_throughput(state, picture);
}
BENCHMARK(BM_MakeThumbnail)
    ->Args({3840, 2160})
    ->Args({1920, 1080})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_EncodePng(benchmark::State& state) {
    const Picture& picture = picture_for(state);
    PngScratch scratch;
    for (auto _ : state) {
        auto encoded =
            nimbrel::encode_png_rgba(picture.width, picture.height, picture.pixels, scratch);
        if (!encoded) state.SkipWithError(encoded.error().c_str());
        benchmark::DoNotOptimize(scratch.encoded.data());
    }
    state.counters["png_bytes"] = static_cast<double>(scratch.encoded.size());
    set_pixel_throughput(state, picture);
}
BENCHMARK(BM_EncodePng)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

// libpng with all its defaults (adaptive filtering, zlib level 6), the usual way a program
// writes PNG without tuning. Answers the encoded size, or 0 on failure.
png_alloc_size_t encode_with_libpng_defaults(const Picture& picture,
                                             std::vector<std::uint8_t>& out) {
    // Room for any outcome (libpng never expands by half), allocated once by the caller.
    out.resize(picture.pixels.size() * 3 / 2 + 4096);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t encoded_size = out.size();
    if (png_image_write_to_memory(&image, out.data(), &encoded_size, 0, picture.pixels.data(), 0,
                                  nullptr) == 0) {
        return 0;
    }
    benchmark::DoNotOptimize(out.data());
    return encoded_size;
}

void BM_EncodePngLibpngDefault(benchmark::State& state) {
    const Picture& picture = picture_for(state);
    std::vector<std::uint8_t> out;
    png_alloc_size_t encoded_size = 0;
    for (auto _ : state) {
        encoded_size = encode_with_libpng_defaults(picture, out);
        if (encoded_size == 0) {
            state.SkipWithError("libpng failed");
            break;
        }
    }
    state.counters["png_bytes"] = static_cast<double>(encoded_size);
    set_pixel_throughput(state, picture);
}
BENCHMARK(BM_EncodePngLibpngDefault)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);

// A whole image capture (hash, full PNG, thumbnail, both files) against libpng's default
// encoder alone, timed in the same loop. The store lives in memory-backed storage when the
// machine has it, so that the store file's own save is left out.
void BM_AddImage(benchmark::State& state) {
    Picture picture = picture_for(state);
    const std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    const auto dir = base / ("nimbrel-bench-images-" + std::to_string(::getpid()));
    auto store = std::move(*nimbrel::open_store(dir));
    std::vector<std::uint8_t> reference_out;
    double subject = 0, reference = 0;
    std::uint32_t variant = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(encode_with_libpng_defaults(picture, reference_out));
        reference +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        ++variant;  // a new picture every time: every capture is a new entry
        std::memcpy(picture.pixels.data(), &variant, sizeof variant);
        start = std::chrono::steady_clock::now();
        if (!store->add_image(picture.width, picture.height, picture.pixels)) {
            state.SkipWithError("add_image failed");
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        subject += elapsed;
        state.SetIterationTime(elapsed);
        (void)store->clear_category(std::nullopt);
    }
    state.counters["ref_ms"] = reference * 1e3 / static_cast<double>(state.iterations());
    state.counters["ratio"] = subject / reference;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}
BENCHMARK(BM_AddImage)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
