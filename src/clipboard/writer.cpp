/*
 * Turns a history entry into one clipboard write chosen by its kind; an entry whose content cannot
 * be prepared returns a message before any write is tried.
 */
#include "clipboard/writer.h"

#include "common/file_io.h"
#include "store/classify.h"

namespace nimbrel {

std::expected<void, std::string> write_item(ClipboardAccess& clipboard, const ItemView& view) {
    const std::string_view text = text_or_empty(view.text_content);
    if (view.kind == kinds::kHtml) {
        return clipboard.write_html(text, text_or_empty(view.html_content));
    }
    if (view.kind == kinds::kFile) {
        // Blank lines are separators, not files; the others go as they are, existing or not.
        const std::vector<std::string_view> lines = non_blank_lines(text);
        // A list of nothing but blank lines is refused here, before the clipboard is asked to take
        // it.
        if (lines.empty()) return std::unexpected(std::string(kEmptyFileList));
        const std::vector<std::string> paths(lines.begin(), lines.end());
        return clipboard.write_file_list(paths);
    }
    if (view.kind == kinds::kImage) {
        if (!view.image_path) return std::unexpected(std::string(kImageFileMissing));
        auto png = read_whole_file(*view.image_path);
        if (!png) return std::unexpected(png.error());
        const std::span<const std::uint8_t> bytes(
            reinterpret_cast<const std::uint8_t*>(png->data()), png->size());
        // The stored picture is PNG and has to become pixels first, so a damaged file ends here.
        auto image = decode_png_rgba(bytes);
        if (!image) return std::unexpected(image.error());
        return clipboard.write_image(*image);
    }
    // Every kind not matched above goes out as plain text.
    return clipboard.write_text(text);
}

}  // namespace nimbrel
