/*
 * Turns a request path into bytes and a MIME type by searching a fixed table held in the
 * executable. The match is exact, so "/" does not find "/index.html".
 */
#include "shell/embedded_files.h"

#include <array>
#include <utility>

namespace nimbrel {
namespace {

std::string_view mime_type_of(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    for (const auto& [extension, type] : kTypes) {
        // The test includes the dot and is case-sensitive: "/assets/app.mjs" does not end in
        // ".js", so it goes on to ".mjs".
        if (path.ends_with(extension)) return type;
    }
    return "application/octet-stream";
}

}  // namespace

std::optional<EmbeddedFile> find_embedded_file(std::string_view path) {
    for (std::size_t i = 0; i < kEmbeddedFileCount; ++i) {
        const EmbeddedFileEntry& entry = kEmbeddedFiles[i];
        if (path == entry.path) {
            // The span points straight at the table's bytes, with `end` one past the last.
            return EmbeddedFile{{entry.begin, entry.end}, mime_type_of(path)};
        }
    }
    return std::nullopt;
}

}  // namespace nimbrel
