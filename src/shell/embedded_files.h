#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace nimbrel {

// A file carried inside the executable, by the path the page asks for.
struct EmbeddedFileEntry {
    const char* path;
    const unsigned char* begin;
    const unsigned char* end;
};

extern const EmbeddedFileEntry kEmbeddedFiles[];
extern const std::size_t kEmbeddedFileCount;

struct EmbeddedFile {
    std::span<const unsigned char> bytes;
    std::string_view mime_type;
};

// The file at `path` ("/index.html", "/assets/app.js", "/icon.svg"), or nothing.
std::optional<EmbeddedFile> find_embedded_file(std::string_view path);

}  // namespace nimbrel
