#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

// One history entry, exactly as it is kept in "clipboard.json" (fields in file order).
struct ItemRecord {
    std::int64_t id = 0;
    std::string kind;                      // "text", "html", "link", "file", "image"
    std::optional<std::string> file_kind;  // "image" for a list of image files
    std::optional<std::string> text_content;
    std::optional<std::string> html_content;
    std::optional<std::string> image_file;  // name inside the images directory
    std::optional<std::string> thumb_file;
    std::optional<std::int64_t> img_width;
    std::optional<std::int64_t> img_height;
    std::string search_text;   // lower-cased text that searches match against
    std::string content_hash;  // 64 lower-case hex digits of a SHA-256 digest
    bool is_favorite = false;
    std::int64_t copy_count = 1;
    std::int64_t created_at = 0;  // milliseconds since the Unix epoch (UTC)
    std::int64_t updated_at = 0;  // recency key of the list and of the size limit
    std::int64_t last_used_at = 0;

    bool operator==(const ItemRecord&) const = default;
};

// The text of an optional field, empty when absent, without copying it.
inline std::string_view text_or_empty(const std::optional<std::string>& text) {
    return text ? std::string_view(*text) : std::string_view();
}

namespace kinds {
inline constexpr std::string_view kText = "text";
inline constexpr std::string_view kHtml = "html";
inline constexpr std::string_view kLink = "link";
inline constexpr std::string_view kFile = "file";
inline constexpr std::string_view kImage = "image";
inline constexpr std::string_view kLegacyCode = "code";
}  // namespace kinds

}  // namespace nimbrel
