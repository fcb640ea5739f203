#pragma once

// Copied files travel on the X clipboard as file:// URIs, in two list formats: "text/uri-list"
// (one URI per line, CR LF after each) and "x-special/gnome-copied-files" (the word "copy" or
// "cut", then one URI per line). These turn paths into those bodies and back.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

// The URI of an absolute path: "file://" and the path with every byte percent-encoded except
// the unreserved characters (letters, digits, "-", ".", "_", "~") and "/"; hex digits are
// upper case. Refused: a path that does not start with "/" (it has no URI of its own) and a
// path holding a NUL character (no file name can).
std::expected<std::string, std::string> file_uri_from_path(std::string_view path);

// The local path a file URI names. Accepted forms: "file:///p", "file://localhost/p" and
// "file:/p" (scheme and host in any case). Every "%" must start a two-digit hex escape; other
// bytes are taken as they are, "?" and "#" included: a local file has no query or fragment,
// so they can only be part of a name that the sender did not encode. Refused: other schemes,
// other hosts (the file is on another machine), bad escapes, "%00", an empty path. The path
// comes back as UTF-8 with ill-formed bytes replaced by U+FFFD, as the history keeps text.
std::expected<std::string, std::string> path_from_file_uri(std::string_view uri);

// A "text/uri-list" body: each path's URI followed by CR LF.
std::expected<std::string, std::string> build_uri_list(std::span<const std::string> paths);

// An "x-special/gnome-copied-files" body: "copy", then each path's URI on a line of its own,
// lines separated by LF.
std::expected<std::string, std::string> build_gnome_copied_files(
    std::span<const std::string> paths);

// Both builders refuse an empty list with "文件列表为空" and any path file_uri_from_path
// refuses, with its message; nothing is built then.

// The local paths of a "text/uri-list" body, in list order. Lines end with CR LF or LF; the
// body ends at its first NUL (some senders add one). Comment lines ("#") and empty lines are
// skipped, and so is every URI without a local path (a web address, a file on another host, a
// broken escape): such a list is not a list of this machine's files, and the local ones in it
// are still worth keeping.
std::vector<std::string> parse_uri_list(std::string_view body);

// The local paths of an "x-special/gnome-copied-files" body, in list order, read like a
// "text/uri-list" after the first line. Absent when the first line is not "copy" or "cut".
std::optional<std::vector<std::string>> parse_gnome_copied_files(std::string_view body);

}  // namespace nimbrel
