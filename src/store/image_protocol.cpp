/*
 * Answers a request path made of a kind and an id with the bytes of a stored PNG.
 * serve_image_request splits the path at the first slash after the leading ones, parse_id turns
 * the remainder into a number, and the file name is rebuilt from that number, not copied from the
 * request. A step that fails ends in the same 404 response.
 */
#include "store/image_protocol.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "common/file_io.h"
#include "store/image_files.h"

namespace nimbrel {
namespace {

ImageResponse not_found() {
    return ImageResponse{404, {}, "not found"};
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// An optional sign, then one or more ASCII digits and nothing else, within 64 bits.
std::optional<std::int64_t> parse_id(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    // Without this loop "+-7" would pass, since from_chars accepts the "-7" left after the plus.
    for (const char c : digits) {
        if (!is_digit(c)) return std::nullopt;
    }
    // from_chars takes a '-' but not a '+'.
    const std::string_view number = text.front() == '+' ? digits : text;
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), id);
    if (error != std::errc{} || end != number.data() + number.size()) return std::nullopt;
    return id;
}

}  // namespace

ImageResponse serve_image_request(const std::filesystem::path& images_dir,
                                  std::string_view uri_path) {
    if (uri_path.empty()) uri_path = "/";
    const std::size_t start = uri_path.find_first_not_of('/');
    if (start == std::string_view::npos) return not_found();
    // "//img/7" leaves "img/7" here: kind "img", id text "7", file "7.png". A further slash, as in
    // "img/7/x", stays in the id text and fails parse_id.
    const std::string_view rest = uri_path.substr(start);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return not_found();
    const std::string_view kind = rest.substr(0, slash);

    const std::optional<std::int64_t> id = parse_id(rest.substr(slash + 1));
    if (!id) return not_found();
    std::string name;
    if (kind == "img") {
        name = full_image_name(*id);
    } else if (kind == "thumb") {
        name = thumbnail_name(*id);
    } else {
        return not_found();
    }

    // Only the program's own picture files: a link placed in the folder could point at any
    // file of the user's.
    const std::filesystem::path file = images_dir / name;
    std::error_code error;
    // symlink_status looks at the link itself instead of following it. A missing file is not of
    // the regular type either, so it ends here too.
    if (std::filesystem::symlink_status(file, error).type() !=
        std::filesystem::file_type::regular) {
        return not_found();
    }
    auto bytes = read_whole_file(file);
    if (!bytes) return not_found();
    return ImageResponse{
        200,
        {{"Content-Type", "image/png"}, {"Cache-Control", "public, max-age=604800"}},
        std::move(*bytes)};
}

}  // namespace nimbrel
