/*
 * Decides what captured content is and gives it an identity or a label. Hashes cover raw bytes or
 * a picture's size and pixels, text is sorted by its prefix and HTML flag, and paths are judged by
 * their last component. That component is found by hand for both slash styles, and both the
 * picture test and the file label rely on it. The functions keep no state.
 */
#include "store/classify.h"

#include <algorithm>
#include <array>

#include "common/sha256.h"
#include "common/unicode.h"

namespace nimbrel {
namespace {

constexpr std::array<std::string_view, 14> kImageExtensions = {
    "png", "jpg",  "jpeg", "gif",  "bmp",  "webp", "ico",
    "tif", "tiff", "svg",  "heic", "heif", "avif", "jfif"};

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// Exactly a letter and a colon: "C:" qualifies, "C:a" does not.
bool is_drive_prefix(std::string_view component) {
    return component.size() == 2 && component[1] == ':' &&
           ((component[0] >= 'A' && component[0] <= 'Z') ||
            (component[0] >= 'a' && component[0] <= 'z'));
}

// The last normal component of a path ("." parts and trailing separators ignored), or empty
// when the path ends in a root, a drive or "..".
std::string_view last_component(std::string_view path) {
    std::string_view last;
    bool first = true;
    std::size_t i = 0;
    // After a trailing separator `i` equals the size; the part is then empty and leaves `last` as
    // it was.
    while (i <= path.size()) {
        std::size_t end = i;
        while (end < path.size() && !is_separator(path[end]))
            ++end;
        const std::string_view part = path.substr(i, end - i);
        if (!part.empty() && part != ".") {
            // In "C:\pics\a.png" the drive gives empty, then "pics", then "a.png". A ".." clears
            // the name found so far, so "pics/.." ends empty. A drive counts only at the very
            // start.
            last = (part == ".." || (first && i == 0 && is_drive_prefix(part))) ? std::string_view{}
                                                                                : part;
        }
        first = false;
        i = end + 1;
    }
    return last;
}

}  // namespace

std::string hash_content(std::string_view bytes) {
    return sha256_hex(bytes);
}

std::string hash_image(std::uint64_t width, std::uint64_t height,
                       std::span<const std::uint8_t> pixels) {
    // Hashing the size first keeps a 2x3 and a 3x2 picture with the same pixel bytes apart.
    std::array<std::uint8_t, 16> header{};
    for (int i = 0; i < 8; ++i) {
        // The cast keeps the lowest byte of each shift: a width of 800 gives 32, 3 and six zeros,
        // whatever the machine's byte order.
        header[i] = static_cast<std::uint8_t>(width >> (8 * i));
        header[8 + i] = static_cast<std::uint8_t>(height >> (8 * i));
    }
    Sha256 hash;
    hash.update(std::as_bytes(std::span(header)));
    hash.update(std::as_bytes(pixels));
    return to_hex(hash.finish());
}

std::string_view classify_text(std::string_view text, bool has_html) {
    const std::string_view trimmed = trim_white_space(text);
    const bool link_prefix = trimmed.starts_with("http://") || trimmed.starts_with("https://") ||
                             trimmed.starts_with("www.");
    // White space inside means more than a lone address. A link wins over `has_html`, and the
    // prefixes are matched in lower case only.
    if (link_prefix && !contains_white_space(trimmed)) return "link";
    return has_html ? "html" : "text";
}

bool is_image_path(std::string_view path) {
    const std::string_view name = last_component(path);
    const std::size_t dot = name.rfind('.');
    // A name such as ".png" is all dot-name with no extension; an empty name has no dot and ends
    // here too.
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view extension = name.substr(dot + 1);
    if (!is_valid_utf8(extension)) return false;
    const std::string lowered = to_lower(extension);
    return std::ranges::find(kImageExtensions, lowered) != kImageExtensions.end();
}

std::string join_file_list(std::span<const std::string> paths) {
    std::string joined;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) joined += '\n';
        if (is_valid_utf8(paths[i])) {
            joined += paths[i];
        } else {
            joined += utf8_lossy(paths[i]);
        }
    }
    return joined;
}

std::string file_list_label(std::span<const std::string_view> paths) {
    std::string label;
    // Three files are all named; with four, three are named and the count added below is the
    // total, 4.
    const std::size_t shown = paths.size() < 4 ? paths.size() : 3;
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) label += "、";
        const std::string_view name = last_component(paths[i]);
        // A path without a last component, such as "/", is shown whole.
        label += utf8_lossy(name.empty() ? paths[i] : name);
    }
    if (paths.size() >= 4) label += " 等 " + std::to_string(paths.size()) + " 个文件";
    return label;
}

// The views point into the caller's text, which must outlive them.
std::vector<std::string_view> non_blank_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        if (newline != std::string_view::npos) {
            // Only a "\r" right before a "\n" is dropped: "a\r\n\r\nb" gives "a" and "b", while
            // one ending the last, unterminated line stays.
            if (line.ends_with('\r')) line.remove_suffix(1);
            text.remove_prefix(newline + 1);
        } else {
            text = {};
        }
        if (!is_blank(line)) lines.push_back(line);
    }
    return lines;
}

}  // namespace nimbrel
