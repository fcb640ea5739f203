/*
 * Translates between local paths and file URIs, one at a time and as clipboard lists. Building
 * goes through joined_uris, which encodes each path with file_uri_from_path and gives up at the
 * first refusal. Reading goes the other way: lines_of cuts the body into views, and local_paths
 * keeps what path_from_file_uri accepts. The views point into the caller's body, which must
 * outlive them; the returned paths are strings of their own.
 */
#include "clipboard/file_uris.h"

#include "clipboard/writer.h"
#include "common/unicode.h"

namespace nimbrel {
namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// Plain ranges do not depend on the locale, and bytes above 0x7F match none of them, so they get
// encoded.
bool is_kept_as_is(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only the text is lowered, so the prefix must be given in lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (ascii_lower(text[i]) != prefix[i]) return false;
    }
    return true;
}

std::expected<std::string, std::string> percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%4" at the very end gives -1 here, and the second
        // digit is then not read. "%2F" gives 2 and 15, so 2 * 16 + 15 = 47, a slash.
        const int high = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
        const int low = high < 0 ? -1 : hex_value(text[i + 2]);
        if (low < 0) return std::unexpected("bad percent escape in URI: " + std::string(text));
        const char byte = static_cast<char>(high * 16 + low);
        if (byte == '\0') return std::unexpected("URI names a path with a NUL character");
        out += byte;
        // Steps over the two digits; the loop's own increment steps over the percent sign.
        i += 2;
    }
    return out;
}

// The body's lines, without their CR LF or LF; the body ends at its first NUL.
std::vector<std::string_view> lines_of(std::string_view body) {
    body = body.substr(0, body.find('\0'));
    std::vector<std::string_view> lines;
    while (!body.empty()) {
        const std::size_t end = body.find('\n');
        std::string_view line = body.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        // A last line without LF ends the loop here. A body that ends in LF becomes empty instead,
        // so no extra empty line is added.
        if (end == std::string_view::npos) break;
        body.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string> local_paths(std::span<const std::string_view> lines) {
    std::vector<std::string> paths;
    for (const std::string_view line : lines) {
        if (line.empty() || line.starts_with('#')) continue;
        // The error text is dropped: a refused line does not stop the ones after it.
        if (auto path = path_from_file_uri(line)) paths.push_back(std::move(*path));
    }
    return paths;
}

// The paths' URIs, each followed by `separator`; the last one too when `after_last`.
std::expected<std::string, std::string> joined_uris(std::span<const std::string> paths,
                                                    std::string_view separator, bool after_last) {
    if (paths.empty()) return std::unexpected(std::string(kEmptyFileList));
    std::string body;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        auto uri = file_uri_from_path(paths[i]);
        if (!uri) return std::unexpected(std::move(uri.error()));
        body += *uri;
        // For two paths and after_last false, the separator is added after the first only, since 1
        // + 1 < 2 fails.
        if (after_last || i + 1 < paths.size()) body += separator;
    }
    return body;
}

}  // namespace

std::expected<std::string, std::string> file_uri_from_path(std::string_view path) {
    if (!path.starts_with('/')) {
        return std::unexpected("not an absolute path: " + std::string(path));
    }
    if (path.find('\0') != std::string_view::npos) {
        return std::unexpected(std::string("a path holds a NUL character"));
    }
    std::string uri = "file://";
    uri.reserve(uri.size() + path.size());
    for (const char c : path) {
        if (is_kept_as_is(c)) {
            uri += c;
        } else {
            // A plain char may be negative, and shifting it would then index outside kHexDigits.
            // The byte 0xC3 gives digits 12 and 3, so "%C3".
            const auto byte = static_cast<unsigned char>(c);
            uri += '%';
            uri += kHexDigits[byte >> 4];
            uri += kHexDigits[byte & 0xF];
        }
    }
    return uri;
}

std::expected<std::string, std::string> path_from_file_uri(std::string_view uri) {
    constexpr std::string_view kScheme = "file:";
    if (!starts_with_ignoring_case(uri, kScheme)) {
        return std::unexpected("not a file URI: " + std::string(uri));
    }
    std::string_view rest = uri.substr(kScheme.size());
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        // The length test makes the prefix match a whole match, so "localhost.example" is refused.
        if (!host.empty() && !(host.size() == 9 && starts_with_ignoring_case(host, "localhost"))) {
            return std::unexpected("file on another host: " + std::string(uri));
        }
        if (slash == std::string_view::npos) {
            return std::unexpected("file URI without a path: " + std::string(uri));
        }
        // The slash stays, as it begins the path: "//localhost/p" leaves "/p".
        rest.remove_prefix(slash);
    }
    if (!rest.starts_with('/')) {
        return std::unexpected("file URI without an absolute path: " + std::string(uri));
    }
    // Decoding waits until the host is split off, so an escaped slash cannot end the host.
    auto path = percent_decoded(rest);
    if (!path) return path;
    // Repair has to follow decoding, because an escape such as "%FF" turns into an ill-formed byte
    // only then.
    return utf8_lossy(*path);
}

std::expected<std::string, std::string> build_uri_list(std::span<const std::string> paths) {
    return joined_uris(paths, "\r\n", true);
}

std::expected<std::string, std::string> build_gnome_copied_files(
    std::span<const std::string> paths) {
    auto uris = joined_uris(paths, "\n", false);
    if (!uris) return uris;
    return "copy\n" + *uris;
}

std::vector<std::string> parse_uri_list(std::string_view body) {
    return local_paths(lines_of(body));
}

std::optional<std::vector<std::string>> parse_gnome_copied_files(std::string_view body) {
    const std::vector<std::string_view> lines = lines_of(body);
    // The emptiness test must come first, since front() needs a line. The word is matched exactly,
    // in lower case.
    if (lines.empty() || (lines.front() != "copy" && lines.front() != "cut")) return std::nullopt;
    // The word alone, with no lines after it, gives an empty list rather than an absent one.
    return local_paths(std::span(lines).subspan(1));
}

}  // namespace nimbrel
