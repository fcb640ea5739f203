#include "store/item_view.h"

#include <algorithm>

#include "common/json_write.h"
#include "common/unicode.h"
#include "store/classify.h"
#include "store/kinds.h"

namespace nimbrel {
namespace {

constexpr std::size_t kPreviewScalars = 400;

std::string image_url(std::string_view route, std::int64_t id) {
    return std::string(kImageUrlBase) + std::string(route) + std::to_string(id);
}

// The preview as a slice of the entry's own text where it is one; `storage` holds it where
// it is made up.
std::string_view preview_of(const ItemRecord& record, std::string& storage) {
    if (record.kind == kinds::kFile) {
        const auto lines = non_blank_lines(text_or_empty(record.text_content));
        if (!lines.empty()) storage = file_list_label(lines);
        return storage;
    }
    if (record.kind == kinds::kImage) {
        storage = "图片";
        if (record.img_width && record.img_height) {
            storage +=
                " " + std::to_string(*record.img_width) + "×" + std::to_string(*record.img_height);
        }
        return storage;
    }
    if (!record.text_content) return {};
    const std::string_view text = *record.text_content;
    return text.substr(0, prefix_bytes_of_scalars(text, kPreviewScalars));
}

}  // namespace

std::string preview_text(const ItemRecord& record) {
    std::string storage;
    return std::string(preview_of(record, storage));
}

ItemView build_view(const ItemRecord& record, const std::filesystem::path& images_dir) {
    ItemView view;
    view.id = record.id;
    view.kind = record.kind;
    view.file_kind = record.file_kind;
    view.text_content = record.text_content;
    view.html_content = record.html_content;
    if (record.image_file) {
        view.image_url = image_url("/img/", record.id);
        view.image_path = images_dir / *record.image_file;
    }
    if (record.thumb_file) view.thumb_url = image_url("/thumb/", record.id);
    view.img_width = record.img_width;
    view.img_height = record.img_height;
    view.is_favorite = record.is_favorite;
    view.copy_count = record.copy_count;
    view.created_at = record.created_at;
    view.updated_at = record.updated_at;
    view.preview = preview_text(record);
    view.content_hash = record.content_hash;
    return view;
}

namespace {

// How much of the entry's text and of its HTML the JSON carries. File lists come whole: the
// card counts them. A card only tells that there is HTML.
TextLength text_length(const ItemRecord& record, TextLength asked) {
    return record.kind == kinds::kFile ? TextLength::whole : asked;
}

std::optional<std::string_view> listed(const std::optional<std::string>& text, TextLength length) {
    if (!text) return std::nullopt;
    // A text of at most that many bytes has at most that many scalars: no need to count.
    if (length == TextLength::whole || text->size() <= kCardTextScalars) return *text;
    return std::string_view(*text).substr(0, prefix_bytes_of_scalars(*text, kCardTextScalars));
}

// At most how many bytes of a text the JSON carries, without counting its scalars.
std::size_t listed_bytes_at_most(const std::optional<std::string>& text, TextLength length) {
    const std::size_t size = text_or_empty(text).size();
    return length == TextLength::whole ? size : std::min(size, 4 * kCardTextScalars);
}

std::size_t estimated_json_size(const ItemRecord& record, TextLength length) {
    // Fixed keys and numbers, then the texts with a little room for escapes; a preview is at
    // most as long as the text it is cut from, or a short label.
    const std::size_t text = listed_bytes_at_most(record.text_content, text_length(record, length));
    const std::size_t texts = text + listed_bytes_at_most(record.html_content, length) +
                              std::min(text, 4 * kPreviewScalars);
    return 320 + texts + texts / 16;
}

void append_image_url_or_null(std::string& out, const std::optional<std::string>& file,
                              std::string_view route, std::int64_t id) {
    if (file) {
        append_json_string(out, image_url(route, id));
    } else {
        out += "null";
    }
}

}  // namespace

std::string items_json(std::span<const ItemRecord* const> records, TextLength length) {
    std::size_t size = 2 + kJsonStringHeadroom;
    for (const ItemRecord* record : records)
        size += estimated_json_size(*record, length) + 1;
    std::string out;
    out.reserve(size);  // one allocation for the whole answer
    out += '[';
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) out += ',';
        append_item_json(out, *records[i], length);
    }
    out += ']';
    return out;
}

void append_item_json(std::string& out, const ItemRecord& record, TextLength length) {
    out += "{\"id\":";
    append_json_int(out, record.id);
    out += ",\"kind\":";
    append_json_string(out, record.kind);
    out += ",\"fileKind\":";
    append_json_string_or_null(out, record.file_kind);
    out += ",\"textContent\":";
    append_json_string_or_null(out, listed(record.text_content, text_length(record, length)));
    out += ",\"htmlContent\":";
    append_json_string_or_null(out, listed(record.html_content, length));
    out += ",\"imageUrl\":";
    append_image_url_or_null(out, record.image_file, "/img/", record.id);
    out += ",\"thumbUrl\":";
    append_image_url_or_null(out, record.thumb_file, "/thumb/", record.id);
    out += ",\"imgWidth\":";
    append_json_int_or_null(out, record.img_width);
    out += ",\"imgHeight\":";
    append_json_int_or_null(out, record.img_height);
    out += ",\"isFavorite\":";
    append_json_bool(out, record.is_favorite);
    out += ",\"copyCount\":";
    append_json_int(out, record.copy_count);
    out += ",\"createdAt\":";
    append_json_int(out, record.created_at);
    out += ",\"updatedAt\":";
    append_json_int(out, record.updated_at);
    out += ",\"preview\":";
    std::string storage;
    append_json_string(out, preview_of(record, storage));
    out += '}';
}

}  // namespace nimbrel
