/*
 * Checks the conversion between local paths and file URIs, first for single values, then for the
 * two clipboard bodies that carry lists of them. The single conversions and the builders report an
 * error for what they cannot express, whereas the list parsers skip unusable entries and keep the
 * rest. Most tests are tables of input and expected result, with the input printed on failure.
 */
#include "clipboard/file_uris.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "clipboard/writer.h"

namespace nimbrel {
namespace {

using namespace std::string_literals;
using Paths = std::vector<std::string>;

TEST(FileUri, EncodesPaths) {
    // Only letters, digits, "-._~" and the slash stay as they are; even characters a URI path may
    // hold, such as "+" and "@", are escaped. Escaping goes byte by byte: 用 is three bytes in
    // UTF-8 and gives %E7%94%A8, and a lone \xff gives %FF.
    const struct {
        std::string path;
        std::string_view uri;
    } cases[] = {
        {"/", "file:///"},
        {"/tmp/a b.txt", "file:///tmp/a%20b.txt"},
        {"/home/用户/文件.txt", "file:///home/%E7%94%A8%E6%88%B7/%E6%96%87%E4%BB%B6.txt"},
        {"/x/100%.txt", "file:///x/100%25.txt"},
        {"/x/a#b?c", "file:///x/a%23b%3Fc"},
        {"/x/AZaz09-._~", "file:///x/AZaz09-._~"},
        {"/x/+,;=&@:!'()*$", "file:///x/%2B%2C%3B%3D%26%40%3A%21%27%28%29%2A%24"},
        {"/x/a\\b\"c<d>", "file:///x/a%5Cb%22c%3Cd%3E"},
        {"/x/\x01\x7f\xff", "file:///x/%01%7F%FF"},
        {"//double//slash/", "file:////double//slash/"},
    };
    for (const auto& c : cases) {
        const auto uri = file_uri_from_path(c.path);
        // Stops the test on an error, since the next line reads the value.
        ASSERT_TRUE(uri) << c.path << ": " << uri.error();
        EXPECT_EQ(*uri, c.uri) << c.path;
    }
}

TEST(FileUri, RefusesPathsWithoutUri) {
    // The first character must be a slash, so a drive letter, "~" or a leading space is refused.
    // The s suffix keeps the NUL inside the last path, which a plain literal would cut to "/a".
    for (const std::string& path :
         {""s, "relative/a.txt"s, "C:\\a.txt"s, "~/a"s, " /a"s, "/a\0b"s}) {
        EXPECT_FALSE(file_uri_from_path(path)) << path;
    }
    EXPECT_EQ(file_uri_from_path("a.txt").error(), "not an absolute path: a.txt");
}

TEST(FileUri, DecodesUris) {
    // Decoding accepts more than encoding produces: no authority or "localhost" in either case,
    // lower-case hex digits, and raw characters. "?" and "#" stay part of the path instead of
    // starting a query or fragment, and %2F becomes a real slash.
    const struct {
        std::string_view uri;
        std::string path;
    } cases[] = {
        {"file:///", "/"},
        {"file:///tmp/a%20b.txt", "/tmp/a b.txt"},
        {"file://localhost/tmp/x", "/tmp/x"},
        {"FILE://LocalHost/tmp/x", "/tmp/x"},
        {"file:/tmp/x", "/tmp/x"},
        {"file:///x/%e6%96%87%E4%BB%B6", "/x/文件"},
        {"file:///x/文件 raw", "/x/文件 raw"},  // senders that encode nothing
        {"file:///x/100%25", "/x/100%"},
        {"file:///x/a?b#c", "/x/a?b#c"},
        {"file:///x/%2F%2f", "/x///"},
        {"file:///x/%FF.txt", "/x/\uFFFD.txt"},  // not UTF-8: kept as text
        {"file:///x/a%0D%0Ab", "/x/a\r\nb"},
    };
    for (const auto& c : cases) {
        const auto path = path_from_file_uri(c.uri);
        ASSERT_TRUE(path) << c.uri << ": " << path.error();
        EXPECT_EQ(*path, c.path) << c.uri;
    }
}

TEST(FileUri, RefusesUrisWithoutLocalPath) {
    // Refused are a missing or different scheme, a host that is not exactly "localhost", a path
    // that is absent or relative, broken escapes, and an escaped NUL.
    for (const std::string_view uri : {
             "",
             "file",
             "/tmp/a",
             "http://example.com/a.txt",
             "sftp://host/home/a",
             "trash:///a",
             "file://server/share/a",
             "file://localhostx/a",
             "file://localhost",
             "file://",
             "file:relative/a",
             "file:///x/%",
             "file:///x/%2",
             "file:///x/%zz",
             "file:///x/%G0",
             "file:///x/a%00b",
         }) {
        EXPECT_FALSE(path_from_file_uri(uri)) << uri;
    }
}

TEST(FileUri, PathsSurviveTheRoundTrip) {
    // The literal "%25" in a name must become "%2525" to come back unchanged. All these paths are
    // valid UTF-8: a byte such as \xff would return as U+FFFD.
    for (const std::string& path :
         {"/"s, "/tmp/a b.txt"s, "/home/用户/文件 (1).txt"s, "/x/100%25 %/a#b?c&d"s,
          "/x/\U0001F600 emoji"s, "/x/tab\tline\nbreak"s}) {
        const auto uri = file_uri_from_path(path);
        ASSERT_TRUE(uri) << path << ": " << uri.error();
        const auto back = path_from_file_uri(*uri);
        ASSERT_TRUE(back) << *uri << ": " << back.error();
        EXPECT_EQ(*back, path);
    }
}

TEST(FileUriList, BuildsBothBodies) {
    // The repeated path must stay repeated, in its place. The URI list ends every line with CRLF,
    // the last included; the other body begins with "copy", separates with LF and has nothing
    // after its last URI.
    const Paths paths = {"/tmp/a b.txt", "/home/文.txt", "/tmp/a b.txt"};
    const auto uri_list = build_uri_list(paths);
    ASSERT_TRUE(uri_list) << uri_list.error();
    EXPECT_EQ(*uri_list,
              "file:///tmp/a%20b.txt\r\nfile:///home/%E6%96%87.txt\r\nfile:///tmp/a%20b.txt\r\n");
    const auto gnome = build_gnome_copied_files(paths);
    ASSERT_TRUE(gnome) << gnome.error();
    EXPECT_EQ(*gnome,
              "copy\nfile:///tmp/a%20b.txt\nfile:///home/%E6%96%87.txt\nfile:///tmp/a%20b.txt");
    EXPECT_EQ(parse_uri_list(*uri_list), paths);
    EXPECT_EQ(parse_gnome_copied_files(*gnome), paths);
}

TEST(FileUriList, BuildersRefuseWhatHasNoUri) {
    const Paths none;
    // One bad path refuses the whole list, even after a good one, and the error names it.
    const Paths with_relative = {"/tmp/a", "b.txt"};
    EXPECT_EQ(build_uri_list(none).error(), kEmptyFileList);
    EXPECT_EQ(build_gnome_copied_files(none).error(), kEmptyFileList);
    EXPECT_EQ(build_uri_list(with_relative).error(), "not an absolute path: b.txt");
    EXPECT_EQ(build_gnome_copied_files(with_relative).error(), "not an absolute path: b.txt");
}

TEST(FileUriList, ParsesUriLists) {
    // Comments, blank lines, web addresses, other hosts and broken escapes are passed over without
    // failing the list: "%zz" is dropped while "%41" on the next line still gives "/x/A". With
    // nothing usable the result is empty.
    const struct {
        std::string body;
        Paths paths;
    } cases[] = {
        {"", {}},
        {"file:///a\r\nfile:///b\r\n", {"/a", "/b"}},
        {"file:///b\nfile:///a", {"/b", "/a"}},  // LF only, no end of line, order kept
        {"file:///a\r\nfile:///b\nfile:///c", {"/a", "/b", "/c"}},
        {"file:///a\nfile:///a\n", {"/a", "/a"}},
        {"# copied by someone\r\nfile:///a\r\n", {"/a"}},
        {"\r\n\r\nfile:///a\r\n\r\n\n", {"/a"}},
        {"https://example.com/\r\nfile:///a\r\nfile://host/b\r\n", {"/a"}},
        {"file:///x/%zz\r\nfile:///x/%41\r\n", {"/x/A"}},
        {"file:///a\r\n\0file:///b\r\n"s, {"/a"}},  // the body ends at its NUL
        {"file://localhost/a%20b\r\nfile:/c\r\n", {"/a b", "/c"}},
        {"https://example.com/only-the-web\r\n", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_uri_list(c.body), c.paths) << c.body;
}

TEST(FileUriList, ParsesGnomeCopiedFiles) {
    // The whole first line must be "copy" or "cut", otherwise there is no value at all; "copy"
    // alone is a valid body with an empty list. The result does not tell the two verbs apart.
    const struct {
        std::string body;
        std::optional<Paths> paths;
    } cases[] = {
        {"copy\nfile:///a\nfile:///b", Paths{"/a", "/b"}},
        {"cut\nfile:///a%20b\n", Paths{"/a b"}},
        {"copy\r\nfile:///a\r\nfile:///b\r\n", Paths{"/a", "/b"}},
        {"copy\n\nhttp://x/\nfile:///a\n\0"s, Paths{"/a"}},
        {"copy", Paths{}},
        {"", std::nullopt},
        {"file:///a\nfile:///b", std::nullopt},
        {"move\nfile:///a", std::nullopt},
        {"copy file:///a", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_gnome_copied_files(c.body), c.paths) << c.body;
}

}  // namespace
}  // namespace nimbrel
