// Area-averaging resize to a fixed 240x240 thumbnail.
//
// Every output column covers the source columns [first, last) found from the edges
// left = ox * rx and right = left + rx (single-precision, as are the rows). When a block holds
// whole pixels in both directions the output is their rounded mean; when a direction covers
// no whole pixel (the picture is enlarged there) the two neighbouring source lines are mixed
// by the mean fractional position of the edges, and the result is truncated.
//
// The mixing is single-precision and its last bit decides the truncation, so the order is
// fixed: weights first ((1 - f) / m and f / m, or the four products of the corner case), then
// the weighted values added in the order written below. Keep it when changing the loops, and
// build without floating-point contraction (an FMA would round differently).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "store/image_files.h"

namespace nimbrel {
namespace {

constexpr std::size_t kSide = kThumbnailSize;
constexpr std::size_t kChannels = 4;
constexpr std::size_t kOutputBytes = kSide * kSide * kChannels;

// Column sums of up to this many rows fit in 16 bits (257 * 255 = 65535).
constexpr std::size_t kMaxRowsFor16BitSums = 257;

// GCC/Clang vector types, so that the per-pixel loops compile to SIMD on every target.
using Bytes8 = std::uint8_t __attribute__((vector_size(8)));
using Words8 = std::uint16_t __attribute__((vector_size(16)));
using Words4 = std::uint16_t __attribute__((vector_size(8)));
using Longs4 = std::uint32_t __attribute__((vector_size(16)));

// The source range of one output column (or row) and, for enlarging, the mean of the
// fractional parts of its two edges.
struct SourceRange {
    std::size_t first = 0;
    std::size_t last = 0;
    float fraction = 0.0f;
};

using Ranges = std::array<SourceRange, kSide>;

// ceil() of a non-negative edge as an index, limited to `limit`.
std::size_t edge_index(float edge, std::size_t limit) {
    // 2^63 is exact as a float; anything below it converts safely.
    constexpr auto kConvertible = static_cast<float>(std::uint64_t{1} << 63);
    const float rounded = std::ceil(edge);
    if (!(rounded < kConvertible)) return limit;
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(rounded), limit));
}

float fractional_part(float value) {
    return value - std::trunc(value);
}

Ranges source_ranges(std::size_t size) {
    Ranges ranges;
    const float ratio = static_cast<float>(size) / static_cast<float>(kSide);
    for (std::size_t i = 0; i < kSide; ++i) {
        const float low = static_cast<float>(i) * ratio;
        const float high = low + ratio;
        SourceRange& range = ranges[i];
        range.first = edge_index(low, size - 1);
        range.last = std::max(edge_index(high, size), range.first);
        range.fraction = (fractional_part(low) + fractional_part(high)) / 2.0f;
    }
    return ranges;
}

// A float -> 8-bit conversion that truncates and saturates.
std::uint8_t to_channel(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 255.0f) return 255;
    return static_cast<std::uint8_t>(value);
}

// Mixes two sums taken over `count` pixels each: `fraction` of the second, the rest of the
// first.
std::uint8_t mix_sums(std::uint64_t first_sum, std::uint64_t second_sum, float fraction,
                      std::size_t count) {
    const auto n = static_cast<float>(count);
    const float first_weight = (1.0f - fraction) / n;
    const float second_weight = fraction / n;
    return to_channel(first_weight * static_cast<float>(first_sum) +
                      second_weight * static_cast<float>(second_sum));
}

void add_column_sums(std::span<std::uint16_t> sums, const std::uint8_t* row) {
    std::uint16_t* out = sums.data();
    std::size_t i = 0;
    for (; i + 2 * sizeof(Bytes8) <= sums.size(); i += 2 * sizeof(Bytes8)) {
        Bytes8 first;
        Bytes8 second;
        Words8 first_total;
        Words8 second_total;
        std::memcpy(&first, row + i, sizeof first);
        std::memcpy(&second, row + i + 8, sizeof second);
        std::memcpy(&first_total, out + i, sizeof first_total);
        std::memcpy(&second_total, out + i + 8, sizeof second_total);
        first_total += __builtin_convertvector(first, Words8);
        second_total += __builtin_convertvector(second, Words8);
        std::memcpy(out + i, &first_total, sizeof first_total);
        std::memcpy(out + i + 8, &second_total, sizeof second_total);
    }
    for (; i < sums.size(); ++i) {
        out[i] = static_cast<std::uint16_t>(out[i] + row[i]);
    }
}

void add_column_sums(std::span<std::uint64_t> sums, const std::uint8_t* row) {
    for (std::size_t i = 0; i < sums.size(); ++i) {
        sums[i] += row[i];
    }
}

using Totals = std::array<std::uint64_t, kChannels>;

// Per-channel totals of the 16-bit column sums [first, last), in 32-bit lanes: the caller
// makes sure that a block's total fits.
Totals block_totals(const std::uint16_t* sums, std::size_t first, std::size_t last) {
    Longs4 total{};
    for (std::size_t x = first; x < last; ++x) {
        Words4 column;
        std::memcpy(&column, sums + x * kChannels, sizeof column);
        total += __builtin_convertvector(column, Longs4);
    }
    return {total[0], total[1], total[2], total[3]};
}

Totals block_totals(const std::uint64_t* sums, std::size_t first, std::size_t last) {
    std::uint64_t r = 0, g = 0, b = 0, a = 0;
    for (const std::uint64_t* column = sums + first * kChannels; column != sums + last * kChannels;
         column += kChannels) {
        r += column[0];
        g += column[1];
        b += column[2];
        a += column[3];
    }
    return {r, g, b, a};
}

class Resampler {
  public:
    Resampler(std::size_t width, std::size_t height, const std::uint8_t* pixels, std::uint8_t* out)
        : width_(width),
          pixels_(pixels),
          out_(out),
          columns_(source_ranges(width)),
          rows_(source_ranges(height)) {}

    void run() {
        std::size_t tallest_band = 0;
        for (const SourceRange& row : rows_) {
            tallest_band = std::max(tallest_band, row.last - row.first);
        }
        std::size_t widest_block = 0;
        for (const SourceRange& column : columns_) {
            widest_block = std::max(widest_block, column.last - column.first);
        }
        // Narrow sums for every realistic picture; wide ones for extreme shapes.
        const std::uint64_t largest_total = std::uint64_t{tallest_band} * widest_block * 255;
        if (tallest_band <= kMaxRowsFor16BitSums &&
            largest_total <= std::numeric_limits<std::uint32_t>::max()) {
            run_with_sums<std::uint16_t>();
        } else {
            run_with_sums<std::uint64_t>();
        }
    }

  private:
    const std::uint8_t* source_row(std::size_t y) const { return pixels_ + y * width_ * kChannels; }

    template <typename Sum>
    void run_with_sums() {
        std::vector<Sum> sums(width_ * kChannels);
        for (std::size_t oy = 0; oy < kSide; ++oy) {
            const SourceRange& rows = rows_[oy];
            std::uint8_t* out = out_ + oy * kSide * kChannels;
            if (rows.first < rows.last) {
                std::fill(sums.begin(), sums.end(), Sum{0});
                for (std::size_t y = rows.first; y < rows.last; ++y) {
                    add_column_sums(std::span(sums), source_row(y));
                }
                resample_band(sums.data(), rows.last - rows.first, out);
            } else {
                // Never the first row: an empty range starts past a fractional edge, so
                // rows.first >= 1.
                resample_between_rows(source_row(rows.first - 1), source_row(rows.first),
                                      rows.fraction, out);
            }
        }
    }

    // Output row whose source rows form a band of `band_rows` rows, summed per column.
    template <typename Sum>
    void resample_band(const Sum* sums, std::size_t band_rows, std::uint8_t* out) const {
        for (const SourceRange& columns : columns_) {
            if (columns.first < columns.last) {
                const Totals total = block_totals(sums, columns.first, columns.last);
                const std::uint64_t n = (columns.last - columns.first) * band_rows;
                for (std::size_t c = 0; c < kChannels; ++c) {
                    out[c] = static_cast<std::uint8_t>(std::min<std::uint64_t>(
                        (total[c] + n / 2) / n, std::numeric_limits<std::uint8_t>::max()));
                }
            } else {
                // As for rows, an empty column range has a column before it.
                const Sum* left = sums + (columns.first - 1) * kChannels;
                const Sum* right = sums + columns.first * kChannels;
                for (std::size_t c = 0; c < kChannels; ++c) {
                    out[c] = mix_sums(left[c], right[c], columns.fraction, band_rows);
                }
            }
            out += kChannels;
        }
    }

    // Output row that falls between the source rows `above` and `below`.
    void resample_between_rows(const std::uint8_t* above, const std::uint8_t* below,
                               float row_fraction, std::uint8_t* out) const {
        for (const SourceRange& columns : columns_) {
            if (columns.first < columns.last) {
                std::array<std::uint64_t, kChannels> above_total{};
                std::array<std::uint64_t, kChannels> below_total{};
                for (std::size_t x = columns.first; x < columns.last; ++x) {
                    for (std::size_t c = 0; c < kChannels; ++c) {
                        above_total[c] += above[x * kChannels + c];
                        below_total[c] += below[x * kChannels + c];
                    }
                }
                for (std::size_t c = 0; c < kChannels; ++c) {
                    out[c] = mix_sums(above_total[c], below_total[c], row_fraction,
                                      columns.last - columns.first);
                }
            } else {
                const float fx = columns.fraction;
                const float fy = row_fraction;
                const float weight_above_right = (1.0f - fy) * fx;
                const float weight_below_right = fy * fx;
                const float weight_above_left = (1.0f - fy) * (1.0f - fx);
                const float weight_below_left = fy * (1.0f - fx);
                const std::size_t right = columns.first * kChannels;
                const std::size_t left = right - kChannels;
                for (std::size_t c = 0; c < kChannels; ++c) {
                    out[c] = to_channel(weight_above_right * above[right + c] +
                                        weight_below_right * below[right + c] +
                                        weight_above_left * above[left + c] +
                                        weight_below_left * below[left + c]);
                }
            }
            out += kChannels;
        }
    }

    std::size_t width_;
    const std::uint8_t* pixels_;
    std::uint8_t* out_;
    Ranges columns_;
    Ranges rows_;
};

}  // namespace

std::vector<std::uint8_t> make_thumbnail(std::uint64_t width, std::uint64_t height,
                                         std::span<const std::uint8_t> pixels) {
    std::vector<std::uint8_t> out(kOutputBytes, 0);
    if (width == 0 || height == 0) return out;
    // Callers check the size first; this only keeps the reads inside the buffer.
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    if (width > max / kChannels / height || width * height * kChannels > pixels.size()) {
        return out;
    }
    Resampler(static_cast<std::size_t>(width), static_cast<std::size_t>(height), pixels.data(),
              out.data())
        .run();
    return out;
}

}  // namespace nimbrel
