// The 240x240 area-averaging thumbnail: block means when shrinking, the three mixing rules
// when enlarging, and the degenerate inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "store/image_files.h"

namespace nimbrel {
namespace {

using Rgba = std::array<std::uint8_t, 4>;
// The source sizes and expected values below are worked out for a side of 240.
constexpr std::size_t kSide = kThumbnailSize;

// Pixels lie row by row from the top, four bytes each, without padding between rows.
struct Picture {
    std::uint64_t width;
    std::uint64_t height;
    std::vector<std::uint8_t> pixels;
};

// Asks colour for each pixel by its source position. In a picture 300 wide, pixel (2, 1) starts at
// byte (300 + 2) * 4 = 1208.
Picture make_picture(std::uint64_t width, std::uint64_t height,
                     const std::function<Rgba(std::uint64_t, std::uint64_t)>& colour) {
    Picture picture{width, height, std::vector<std::uint8_t>(width * height * 4)};
    for (std::uint64_t y = 0; y < height; ++y) {
        for (std::uint64_t x = 0; x < width; ++x) {
            const Rgba c = colour(x, y);
            std::copy(c.begin(), c.end(), picture.pixels.begin() + (y * width + x) * 4);
        }
    }
    return picture;
}

std::vector<std::uint8_t> thumbnail_of(const Picture& picture) {
    return make_thumbnail(picture.width, picture.height, picture.pixels);
}

// Both coordinates must be below kSide. Output (50, 25) starts at byte (25 * 240 + 50) * 4 =
// 24200.
Rgba at(const std::vector<std::uint8_t>& thumbnail, std::size_t x, std::size_t y) {
    const std::size_t i = (y * kSide + x) * 4;
    return {thumbnail[i], thumbnail[i + 1], thumbnail[i + 2], thumbnail[i + 3]};
}

TEST(Thumbnail, HalvingAveragesEachTwoByTwoBlockRoundingHalfUp) {
    // Block (top-left, top-right, bottom-left, bottom-right) per channel:
    // R 0,0,0,2 -> 0.5 -> 1;  G 0,0,0,1 -> 0.25 -> 0;  B 10,11,11,11 -> 10.75 -> 11;  A 255.
    const std::array<Rgba, 4> block = {Rgba{0, 0, 10, 255}, Rgba{0, 0, 11, 255},
                                       Rgba{0, 0, 11, 255}, Rgba{2, 1, 11, 255}};
    const Picture picture = make_picture(480, 480, [&](std::uint64_t x, std::uint64_t y) {
        // One marked block, source (100..101, 50..51), lands on output (50, 25).
        if (x / 2 == 50 && y / 2 == 25) return Rgba{200, 100, 50, 0};
        // 480 / 240 is exactly 2, so each output pixel covers one whole block, whose parts this
        // index picks in the order given above.
        return block[(y % 2) * 2 + x % 2];
    });
    const auto thumbnail = thumbnail_of(picture);
    // Stops the test on a wrong size, since at() would otherwise read past the end.
    ASSERT_EQ(thumbnail.size(), kSide * kSide * 4);
    for (std::size_t y = 0; y < kSide; ++y) {
        for (std::size_t x = 0; x < kSide; ++x) {
            // The marked block keeps its colour despite alpha 0: channels are averaged
            // independently, not weighted by alpha.
            const Rgba expected = x == 50 && y == 25 ? Rgba{200, 100, 50, 0} : Rgba{1, 0, 11, 255};
            ASSERT_EQ(at(thumbnail, x, y), expected) << x << "," << y;
        }
    }
}

TEST(Thumbnail, UnevenRatioGivesBlocksOfOneOrTwoColumns) {
    // 300 wide: rx = 1.25, so output 0 covers columns [0, 2), 1 -> [2, 3), 2 -> [3, 4),
    // 3 -> [4, 5), 4 -> [5, 7) and 239 -> [299, 300). One source row per output row.
    const Picture picture = make_picture(300, 240, [](std::uint64_t x, std::uint64_t y) {
        // The remainder keeps red within a byte: column 299 becomes 99, the value expected at
        // output 239.
        return Rgba{static_cast<std::uint8_t>(x % 200), static_cast<std::uint8_t>(y), 0, 255};
    });
    const auto thumbnail = thumbnail_of(picture);
    // Output 0 averages columns 0 and 1 to 0.5, rounded up to 1; output 4 averages 5 and 6 to 5.5,
    // rounded up to 6. The others cover one column and copy it.
    const std::array<std::pair<std::size_t, std::uint8_t>, 6> cases = {
        {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 6}, {239, 99}}};
    for (const auto& [x, red] : cases) {
        EXPECT_EQ(at(thumbnail, x, 7), (Rgba{red, 7, 0, 255})) << "column " << x;
    }
}

// Rows alternate 100 / 200 (R), columns alternate 100 / 200 (G); B follows x, A is opaque.
Rgba stripes(std::uint64_t x, std::uint64_t y) {
    return Rgba{static_cast<std::uint8_t>(y % 2 == 0 ? 100 : 200),
                static_cast<std::uint8_t>(x % 2 == 0 ? 100 : 200), 0, 255};
}

TEST(Thumbnail, EnlargingRowsMixesTheRowsAboveAndBelow) {
    // 480x120: columns shrink by 2, rows enlarge by 2. Even output row 2k is source row k.
    // Odd output row 2k+1 spans [k + 0.5, k + 1.0]: the fractions 0.5 and 0.0 give fy = 0.25,
    // so row k weighs 0.75 and row k+1 0.25 (each over m = 2 columns). The last output row
    // is clamped onto source row 119.
    const Picture picture = make_picture(480, 120, stripes);
    const auto thumbnail = thumbnail_of(picture);
    struct Case {
        std::size_t y;
        std::uint8_t red;
    };
    // Row 237 is 2 * 118 + 1: source row 118 has 100 and row 119 has 200, which mix to 125. Row
    // 239 would mix with a row 120 that does not exist, so it takes row 119 unmixed.
    const std::array<Case, 7> cases = {{{0, 100},
                                        {1, 125},  // 0.75 * 100 + 0.25 * 200
                                        {2, 200},
                                        {3, 175},  // 0.75 * 200 + 0.25 * 100
                                        {4, 100},
                                        {237, 125},
                                        {239, 200}}};
    for (const Case& c : cases) {
        // The two columns of every block average to 150 in G, whichever rule applies.
        EXPECT_EQ(at(thumbnail, 0, c.y), (Rgba{c.red, 150, 0, 255})) << "row " << c.y;
        EXPECT_EQ(at(thumbnail, 131, c.y), (Rgba{c.red, 150, 0, 255})) << "row " << c.y;
    }
}

TEST(Thumbnail, EnlargingColumnsMixesTheColumnsLeftAndRight) {
    // The transposed case: 120x480, columns enlarge, rows shrink (R averages to 150).
    const Picture picture = make_picture(120, 480, stripes);
    const auto thumbnail = thumbnail_of(picture);
    const std::array<std::pair<std::size_t, std::uint8_t>, 7> cases = {
        {{0, 100}, {1, 125}, {2, 200}, {3, 175}, {4, 100}, {237, 125}, {239, 200}}};
    for (const auto& [x, green] : cases) {
        // Every output row covers one even and one odd source row, hence 150 in red.
        EXPECT_EQ(at(thumbnail, x, 0), (Rgba{150, green, 0, 255})) << "column " << x;
        EXPECT_EQ(at(thumbnail, x, 86), (Rgba{150, green, 0, 255})) << "column " << x;
    }
}

TEST(Thumbnail, EnlargingBothWaysMixesFourNeighbours) {
    // 120x120 with p(0,0) = 0, p(1,0) = 64, p(0,1) = 128, p(1,1) = 255 in R.
    // Output (1,1): fx = fy = 0.25, weights 0.5625 p(0,0) + 0.1875 p(1,0) + 0.1875 p(0,1)
    //               + 0.0625 p(1,1) = 0 + 12 + 24 + 15.9375 = 51.94 -> 51 (truncated).
    // Output (1,0): one source row, columns mixed 0.75 / 0.25: 0.25 * 64 = 16.
    // Output (0,1): one source column, rows mixed 0.75 / 0.25: 0.25 * 128 = 32.
    const std::array<std::uint8_t, 4> corner = {0, 64, 128, 255};
    const Picture picture = make_picture(120, 120, [&](std::uint64_t x, std::uint64_t y) {
        const std::uint8_t red = x < 2 && y < 2 ? corner[y * 2 + x] : 0;
        // The constant 9 comes through the mixing unchanged because weights built from 0.25 and
        // 0.75 are exact in binary and sum to 1.
        return Rgba{red, 9, 9, 255};
    });
    const auto thumbnail = thumbnail_of(picture);
    EXPECT_EQ(at(thumbnail, 0, 0), (Rgba{0, 9, 9, 255}));
    EXPECT_EQ(at(thumbnail, 1, 1), (Rgba{51, 9, 9, 255}));
    EXPECT_EQ(at(thumbnail, 1, 0), (Rgba{16, 9, 9, 255}));
    EXPECT_EQ(at(thumbnail, 0, 1), (Rgba{32, 9, 9, 255}));
    // Output 2 spans 1.0 to 1.5 in both directions, which takes in the start of source pixel 1, so
    // it is copied and not mixed.
    EXPECT_EQ(at(thumbnail, 2, 2), (Rgba{255, 9, 9, 255}));  // block of source (1,1)
}

TEST(Thumbnail, EmptyOrShortInputGivesTransparentBlack) {
    // Even without usable input the result has its full size of 240 * 240 * 4 = 230400 bytes.
    const std::vector<std::uint8_t> zeros(kSide * kSide * 4, 0);
    const std::vector<std::uint8_t> some(64, 77);
    EXPECT_EQ(make_thumbnail(0, 100, some), zeros);
    EXPECT_EQ(make_thumbnail(100, 0, some), zeros);
    EXPECT_EQ(make_thumbnail(0, 0, {}), zeros);
    EXPECT_EQ(make_thumbnail(5, 4, some), zeros);                       // needs 80 bytes
    // 2^62 * 8 * 4 is 2^67, which wraps to 0 in 64 bits; a size check on the wrapped product would
    // find the 64 bytes sufficient.
    EXPECT_EQ(make_thumbnail(std::uint64_t{1} << 62, 8, some), zeros);  // product overflows
}

std::vector<std::uint8_t> uniform_thumbnail(std::uint64_t width, std::uint64_t height,
                                            Rgba colour) {
    return thumbnail_of(make_picture(width, height, [&](auto, auto) { return colour; }));
}

TEST(Thumbnail, UniformColourStaysUniformWhenShrinking) {
    const Rgba colour = {10, 200, 255, 77};
    // 1x1 and the height of 239 are enlarged, but after clamping each output pixel still covers at
    // least one source pixel. So the whole-number mean applies throughout, and the mean of equal
    // bytes is exact.
    for (const auto& [width, height] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
             {1, 1}, {240, 240}, {1920, 1080}, {241, 239}, {479, 1000}}) {
        const auto thumbnail = uniform_thumbnail(width, height, colour);
        for (std::size_t i = 0; i < kSide * kSide; ++i) {
            ASSERT_EQ(at(thumbnail, i % kSide, i / kSide), colour) << width << "x" << height;
        }
    }
}

TEST(Thumbnail, EnlargingTruncatesSoAUniformColourCanLoseOneStep) {
    // The mixing weights do not sum to exactly 1 in single precision and the result is
    // truncated, so interpolated pixels of a flat picture may come out one step lower - even
    // an opaque alpha of 255.
    const Rgba colour = {10, 200, 255, 255};
    // Each size is below 240 in at least one direction, leaving output pixels that cover no source
    // row or column and must be mixed.
    for (const auto& [width, height] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
             {100, 50}, {1000, 3}, {3, 1000}, {7, 5}}) {
        const auto thumbnail = uniform_thumbnail(width, height, colour);
        std::size_t lower = 0;
        for (std::size_t i = 0; i < thumbnail.size(); ++i) {
            const std::uint8_t expected = colour[i % 4];
            // The sum is computed as int, so a byte of 255 plus 1 gives 256 and cannot pass for 0.
            ASSERT_TRUE(thumbnail[i] == expected || thumbnail[i] + 1 == expected)
                << width << "x" << height << " byte " << i;
            lower += thumbnail[i] != expected;
        }
        // At least one byte must be lower: rounding to nearest instead of truncating would fail
        // here.
        EXPECT_GT(lower, 0u) << width << "x" << height;
    }
}

// A direct, pixel-by-pixel reading of the resampling rule, to hold the optimised version to.
std::vector<std::uint8_t> reference_thumbnail(const Picture& picture) {
    // Needs a picture at least one pixel wide and high, because w - 1 and h - 1 are unsigned.
    std::vector<std::uint8_t> out(kSide * kSide * 4, 0);
    const auto w = picture.width;
    const auto h = picture.height;
    const auto p = [&](std::uint64_t x, std::uint64_t y, std::size_t c) {
        return picture.pixels[(y * w + x) * 4 + c];
    };
    // The clamp keeps the cast within a byte's range, and the cast drops the fraction: 51.94
    // becomes 51.
    const auto saturate = [](float v) {
        return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    };
    // Float is part of the rule: with double, ceil could choose other blocks and the weights would
    // round differently.
    const float rx = static_cast<float>(w) / 240.0f;
    const float ry = static_cast<float>(h) / 240.0f;
    for (std::size_t oy = 0; oy < kSide; ++oy) {
        const float top = static_cast<float>(oy) * ry;
        const float bottom = top + ry;
        // Source rows [y0, y1) are those that begin within this output row's span. With 120 rows,
        // output 1 spans 0.5 to 1.0, both ends round up to 1 and the range is empty: that is the
        // sign to mix neighbours.
        const auto y0 = std::min(static_cast<std::uint64_t>(std::ceil(top)), h - 1);
        const auto y1 = std::clamp(static_cast<std::uint64_t>(std::ceil(bottom)), y0, h);
        // The mean of the two ends' fractions is the weight of the later row; the earlier row gets
        // the rest.
        const float fy = ((top - std::trunc(top)) + (bottom - std::trunc(bottom))) / 2.0f;
        for (std::size_t ox = 0; ox < kSide; ++ox) {
            const float left = static_cast<float>(ox) * rx;
            const float right = left + rx;
            const auto x0 = std::min(static_cast<std::uint64_t>(std::ceil(left)), w - 1);
            const auto x1 = std::clamp(static_cast<std::uint64_t>(std::ceil(right)), x0, w);
            const float fx = ((left - std::trunc(left)) + (right - std::trunc(right))) / 2.0f;
            for (std::size_t c = 0; c < 4; ++c) {
                std::uint8_t value = 0;
                if (x0 < x1 && y0 < y1) {
                    std::uint64_t sum = 0;
                    for (auto y = y0; y < y1; ++y) {
                        for (auto x = x0; x < x1; ++x) {
                            sum += p(x, y, c);
                        }
                    }
                    // Adding n / 2 first rounds half up: with n = 4, a sum of 2 gives (2 + 2) / 4
                    // = 1 and a sum of 1 gives 3 / 4 = 0.
                    const std::uint64_t n = (x1 - x0) * (y1 - y0);
                    value =
                        static_cast<std::uint8_t>(std::min<std::uint64_t>((sum + n / 2) / n, 255));
                } else if (y0 < y1) {
                    // No column begins in the span, so the sums of the columns left and right of
                    // it are mixed. x0 - 1 is valid here: a span starting at 0 contains column 0
                    // and is never empty.
                    std::uint64_t a = 0;
                    std::uint64_t b = 0;
                    for (auto y = y0; y < y1; ++y) {
                        a += p(x0 - 1, y, c);
                        b += p(x0, y, c);
                    }
                    const auto m = static_cast<float>(y1 - y0);
                    // Dividing by m before multiplying by the sum matters. An algebraically equal
                    // order can round differently, and the results are compared byte for byte.
                    value = saturate((1.0f - fx) / m * static_cast<float>(a) +
                                     fx / m * static_cast<float>(b));
                } else if (x0 < x1) {
                    // The same with the directions swapped: a is the row above, b the row below,
                    // each summed over the block's columns.
                    std::uint64_t a = 0;
                    std::uint64_t b = 0;
                    for (auto x = x0; x < x1; ++x) {
                        a += p(x, y0 - 1, c);
                        b += p(x, y0, c);
                    }
                    const auto m = static_cast<float>(x1 - x0);
                    value = saturate((1.0f - fy) / m * static_cast<float>(a) +
                                     fy / m * static_cast<float>(b));
                } else {
                    // Neither a row nor a column begins in the span, so four neighbours are mixed,
                    // each weighted by the product of its row and column shares. The order of the
                    // terms affects the float sum as well.
                    value = saturate((1.0f - fy) * fx * p(x0, y0 - 1, c) + fy * fx * p(x0, y0, c) +
                                     (1.0f - fy) * (1.0f - fx) * p(x0 - 1, y0 - 1, c) +
                                     fy * (1.0f - fx) * p(x0 - 1, y0, c));
                }
                out[(oy * kSide + ox) * 4 + c] = value;
            }
        }
    }
    return out;
}

// 257 rows of 255 add up to 65535, the most that 16 bits hold; 258 rows reach 65790. The narrow
// sizes pair mixing in one direction with averaging in the other, or clamp onto a single row or
// column.
TEST(Thumbnail, MatchesThePixelByPixelRuleOnAwkwardSizes) {
    // Includes a band taller than 257 rows (62000 / 240), which needs wider column sums.
    for (const auto& [width, height] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{
             {100, 50}, {1921, 1079}, {239, 241}, {3, 700}, {700, 3}, {1, 62000}, {62000, 1}}) {
        const Picture picture = make_picture(width, height, [](std::uint64_t x, std::uint64_t y) {
            // A fixed, irregular pattern makes a wrongly chosen neighbour likely to show, and a
            // failure repeats on each run. Unsigned arithmetic and the casts wrap by definition,
            // also for 255 - y in tall pictures.
            const std::uint64_t v = x * 2654435761u + y * 40503u;
            return Rgba{static_cast<std::uint8_t>(v >> 3), static_cast<std::uint8_t>(v >> 11),
                        static_cast<std::uint8_t>(x + y), static_cast<std::uint8_t>(255 - y)};
        });
        // Compares all bytes exactly, with no tolerance for rounding.
        ASSERT_EQ(thumbnail_of(picture), reference_thumbnail(picture)) << width << "x" << height;
    }
}

}  // namespace
}  // namespace nimbrel
