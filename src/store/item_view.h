#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "store/item_record.h"

namespace nimbrel {

inline constexpr std::string_view kImageUrlBase = "http://nbimg.localhost";

// One entry as copying it back needs it, with the members the page sees. content_hash and
// image_path stay inside the back end.
struct ItemView {
    std::int64_t id = 0;
    std::string kind;
    std::optional<std::string> file_kind;
    std::optional<std::string> text_content;
    std::optional<std::string> html_content;
    std::optional<std::string> image_url;
    std::optional<std::string> thumb_url;
    std::optional<std::int64_t> img_width;
    std::optional<std::int64_t> img_height;
    bool is_favorite = false;
    std::int64_t copy_count = 0;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    std::string preview;

    std::string content_hash;
    std::optional<std::filesystem::path> image_path;
};

ItemView build_view(const ItemRecord& record, const std::filesystem::path& images_dir);

// What a card shows: file names for file lists, size for images, the first 400 characters
// of the text otherwise.
std::string preview_text(const ItemRecord& record);

// How much of a text the JSON carries: all of it, or what a card can show. A card shows at
// most 3000 UTF-16 units of a text (the page's cardText); the first 3000 scalars hold at least
// that many, so a card drawn from the cut text looks the same, and a 5 MB text no longer
// crosses to the page on every reload. File lists always come whole: the card counts them.
// An entry's HTML is cut the same way: a card only tells that there is some.
enum class TextLength { whole, card };
inline constexpr std::size_t kCardTextScalars = 3000;

// The entry as the page's JSON object (fourteen members, camel case, fixed order), appended.
// Written from the record itself: the list never copies its entries' texts twice.
void append_item_json(std::string& out, const ItemRecord& record,
                      TextLength length = TextLength::whole);

// Entries as one JSON array, in their order.
std::string items_json(std::span<const ItemRecord* const> records,
                       TextLength length = TextLength::whole);

}  // namespace nimbrel
