#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

// SHA-256 identities of captured content, as 64 lower-case hex digits. The watcher keeps the
// same fingerprints to recognise content it has already seen.
std::string hash_content(std::string_view bytes);
// Width and height as 8 bytes little-endian each, then the pixel bytes.
std::string hash_image(std::uint64_t width, std::uint64_t height,
                       std::span<const std::uint8_t> pixels);

// "link", "html" or "text".
std::string_view classify_text(std::string_view text, bool has_html);

// True when the last path component has one of the picture extensions (any case).
bool is_image_path(std::string_view path);

// A file list as one text: the paths, each as valid UTF-8, joined with "\n". Its hash is the
// list's identity.
std::string join_file_list(std::span<const std::string> paths);

// The names of the files, "a、b、c" or "a、b、c 等 N 个文件" from four files on.
std::string file_list_label(std::span<const std::string_view> paths);

// Lines separated by "\n" or "\r\n", without the ones that are empty or only White_Space.
std::vector<std::string_view> non_blank_lines(std::string_view text);

}  // namespace nimbrel
