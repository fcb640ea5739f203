#include "store/item_view.h"

#include "common/json_write.h"
#include "common/unicode.h"
#include "store/classify.h"

namespace nimbrel {
namespace {

constexpr std::size_t kPreviewScalars = 400;

std::string image_url(std::string_view route, std::int64_t id) {
    return std::string(kImageUrlBase) + std::string(route) + std::to_string(id);
}

}  // namespace

std::string preview_text(const ItemRecord& record) {
    if (record.kind == kinds::kFile) {
        const auto lines = non_blank_lines(text_or_empty(record.text_content));
        return lines.empty() ? std::string() : file_list_label(lines);
    }
    if (record.kind == kinds::kImage) {
        if (record.img_width && record.img_height) {
            return "图片 " + std::to_string(*record.img_width) + "×" +
                   std::to_string(*record.img_height);
        }
        return "图片";
    }
    if (!record.text_content) return {};
    const std::string_view text = *record.text_content;
    return std::string(text.substr(0, prefix_bytes_of_scalars(text, kPreviewScalars)));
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

std::size_t estimated_json_size(const ItemView& view) {
    // Fixed keys and numbers, then the texts with a little room for escapes.
    const std::size_t texts = text_or_empty(view.text_content).size() +
                              text_or_empty(view.html_content).size() + view.preview.size();
    return 320 + texts + texts / 16;
}

}  // namespace

std::string item_view_json(const ItemView& view) {
    std::string out;
    out.reserve(estimated_json_size(view) + kJsonStringHeadroom);
    append_item_view_json(out, view);
    return out;
}

std::string item_views_json(std::span<const ItemView> views) {
    std::size_t size = 2 + kJsonStringHeadroom;
    for (const ItemView& view : views)
        size += estimated_json_size(view) + 1;
    std::string out;
    out.reserve(size);  // one allocation for the whole answer
    out += '[';
    for (std::size_t i = 0; i < views.size(); ++i) {
        if (i > 0) out += ',';
        append_item_view_json(out, views[i]);
    }
    out += ']';
    return out;
}

void append_item_view_json(std::string& out, const ItemView& view) {
    out += "{\"id\":";
    append_json_int(out, view.id);
    out += ",\"kind\":";
    append_json_string(out, view.kind);
    out += ",\"fileKind\":";
    append_json_string_or_null(out, view.file_kind);
    out += ",\"textContent\":";
    append_json_string_or_null(out, view.text_content);
    out += ",\"htmlContent\":";
    append_json_string_or_null(out, view.html_content);
    out += ",\"imageUrl\":";
    append_json_string_or_null(out, view.image_url);
    out += ",\"thumbUrl\":";
    append_json_string_or_null(out, view.thumb_url);
    out += ",\"imgWidth\":";
    append_json_int_or_null(out, view.img_width);
    out += ",\"imgHeight\":";
    append_json_int_or_null(out, view.img_height);
    out += ",\"isFavorite\":";
    append_json_bool(out, view.is_favorite);
    out += ",\"copyCount\":";
    append_json_int(out, view.copy_count);
    out += ",\"createdAt\":";
    append_json_int(out, view.created_at);
    out += ",\"updatedAt\":";
    append_json_int(out, view.updated_at);
    out += ",\"preview\":";
    append_json_string(out, view.preview);
    out += '}';
}

}  // namespace nimbrel
