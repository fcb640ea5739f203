/*
 * Builds pseudo-random clipboard histories in memory, which the benchmarks then serialise into a
 * store file. A HistoryShape gives the number of entries and the length ranges, make_history turns
 * it into records, and random_text fills in the longer texts. All draws come from one seeded
 * generator passed along by reference, so the same shape and seed repeat the same history. Adding,
 * removing or reordering a single draw changes everything generated after it, and with it the
 * figures of benchmarks that are compared over time.
 */
#pragma once

// Synthetic histories for the benchmarks: realistic mixes of clipboard texts, written as a
// store file in a scratch directory.
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/unicode.h"
#include "store/classify.h"
#include "store/item_record.h"

namespace nimbrel::bench {

struct HistoryShape {
    // BM_OpenStore checks for exactly 1000 records, so a change here or in heavy_history has to be
    // made there too.
    std::size_t entries = 1000;
    // Both ends are included and count bytes, not characters. The maximum must not be below the
    // minimum, because make_history takes a remainder by max - min + 1.
    std::size_t small_min = 20, small_max = 500;  // most texts
    // Applies to text and html entries only; images and file lists never draw from it.
    double large_share = 0.05;                    // texts of large_min..large_max bytes
    std::size_t large_min = 20'000, large_max = 100'000;
};

// About 6 MB on disk: mostly short texts, 5 % long ones, CJK, quotes, tabs, control
// characters, some favourites, images and file lists.
inline HistoryShape everyday_history() {
    return {};
}

// About 100 MB on disk: every entry a long text.
inline HistoryShape heavy_history() {
    // The draw compared with large_share is at least 0, so a share of 0 never picks the large
    // range and every text gets its length from the small one.
    return {.entries = 1000, .small_min = 45'000, .small_max = 55'000, .large_share = 0};
}

// Prose-like text: mostly plain words, with some CJK, quotes, tabs, line breaks, paths and
// control characters (about one byte in 40 needs a JSON escape).
inline std::string random_text(std::mt19937_64& random, std::size_t length) {
    // Pieces are appended whole, so a multi-byte character is never cut in half and the text stays
    // valid UTF-8. Lengths are in bytes: the first CJK word counts as 9, not 3.
    static constexpr std::string_view kPlain[] = {"Lorem",
                                                  "ipsum",
                                                  "dolor",
                                                  "sit",
                                                  "amet,",
                                                  "consectetur",
                                                  "adipiscing",
                                                  "elit,",
                                                  "sed",
                                                  "do",
                                                  "eiusmod",
                                                  "tempor",
                                                  "incididunt",
                                                  "ut",
                                                  "labore",
                                                  "et",
                                                  "dolore",
                                                  "magna",
                                                  "aliqua.",
                                                  "Ut",
                                                  "enim",
                                                  "ad",
                                                  "minim",
                                                  "veniam,",
                                                  "quis",
                                                  "nostrud",
                                                  "exercitation",
                                                  "ullamco",
                                                  "laboris",
                                                  "nisi",
                                                  "剪贴板",
                                                  "历史",
                                                  "记录",
                                                  "naïve",
                                                  "Größe",
                                                  "ΟΔΟΣ",
                                                  "😀",
                                                  "https://example.com/page?x=1",
                                                  "path/to/file"};
    // Every piece here holds at least one character that JSON has to escape.
    static constexpr std::string_view kSpecial[] = {"\"quoted\"",    "tab\there", "\n",
                                                    "C:\\Users\\me", "\x01ctl",   "\r\n"};
    std::string text;
    // The loop stops at the first piece that reaches the length, so a text can run past it. From
    // length - 1, the 28-byte web address plus its space ends 28 bytes over; the other pieces stay
    // within the 16 spare bytes. A length of 0 gives an empty text.
    text.reserve(length + 16);
    while (text.size() < length) {
        // One piece in eight is special on average.
        text += random() % 8 == 0 ? kSpecial[random() % std::size(kSpecial)]
                                  : kPlain[random() % std::size(kPlain)];
        text += ' ';
    }
    return text;
}

inline std::vector<ItemRecord> make_history(const HistoryShape& shape, std::uint64_t seed = 42) {
    std::mt19937_64 random(seed);
    std::vector<ItemRecord> items;
    items.reserve(shape.entries);
    std::uniform_real_distribution<double> share(0, 1);
    for (std::size_t i = 0; i < shape.entries; ++i) {
        ItemRecord item;
        // Ids run from 1 without gaps, in the order of creation.
        item.id = static_cast<std::int64_t>(i + 1);
        item.created_at = 1'700'000'000'000 + static_cast<std::int64_t>(i) * 1000;
        // Creation times are 1000 apart but this adds up to 99,999, so the order by update differs
        // from the order by id. Entry 0 with 50,000 added is newer than entry 10 with 3,000 added,
        // which stands at 13,000 past the base.
        item.updated_at = item.created_at + static_cast<std::int64_t>(random() % 100'000);
        item.last_used_at = item.updated_at;
        item.copy_count = 1 + static_cast<std::int64_t>(random() % 3);
        item.is_favorite = random() % 20 == 0;
        // One draw decides the kind: 0-1 is an image, 2-4 a file list, 5-9 html and 10-99 text, so
        // about 2, 3, 5 and 90 percent.
        const auto pick = random() % 100;
        if (pick < 2) {
            item.kind = "image";
            item.image_file = std::to_string(item.id) + ".png";
            item.thumb_file = std::to_string(item.id) + "_t.png";
            item.img_width = 1920;
            item.img_height = 1080;
            // No picture exists behind these names. The hash is taken from the file name, which
            // contains the id and so differs from entry to entry.
            item.content_hash = hash_content(item.image_file.value());
        } else if (pick < 5) {
            item.kind = "file";
            std::vector<std::string> paths;
            // The limit is drawn again before every pass. The first path is certain, a second
            // follows in 4 of 5 cases, and a third in 3 of 5 of those; a sixth is impossible
            // because the limit is at most 5.
            for (int k = 0; k < 1 + static_cast<int>(random() % 5); ++k) {
                paths.push_back("/home/me/Documents/report " + std::to_string(random() % 1000) +
                                (k % 2 ? ".png" : ".pdf"));
            }
            item.text_content = join_file_list(paths);
            // The views point into the strings of paths, which must stay unchanged until the label
            // is made.
            std::vector<std::string_view> views(paths.begin(), paths.end());
            item.search_text = to_lower(file_list_label(views));
            item.content_hash = hash_content(*item.text_content);
        } else {
            const bool large = share(random) < shape.large_share;
            const std::size_t length =
                large ? shape.large_min + random() % (shape.large_max - shape.large_min + 1)
                      : shape.small_min + random() % (shape.small_max - shape.small_min + 1);
            item.kind = pick < 10 ? "html" : "text";
            item.text_content = random_text(random, length);
            // The html repeats the whole text, so such an entry takes about twice the space. The
            // search text and the hash below use the plain text alone.
            if (item.kind == "html") item.html_content = "<p>" + *item.text_content + "</p>";
            item.search_text = to_lower(*item.text_content);
            item.content_hash = hash_content(*item.text_content);
        }
        // Moving spares a copy of texts that may be 100 kB long; the item is not used afterwards.
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace nimbrel::bench
