// The image URI scheme: which paths serve which file, and the one "not found" answer.
#include "store/image_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system_texts.h"
#include "test_support.h"

namespace nimbrel {
namespace {

// The explicit length keeps the zero byte and what follows it; built from the bare literal, the
// string would end after "full". A body handled as a C string or as text would then not compare
// equal.
const std::string kFull("full\0\xff\x89PNG", 9);
const std::string kThumb("thumb bytes");
const std::string kNegative("negative id");

class ImageProtocol : public ::testing::Test {
  protected:
    // Id 12 has both files and -5 just the full one. abc.png exists so that a 404 for "/img/abc"
    // must come from refusing the id, not from a missing file.
    void SetUp() override {
        testing::write_text(dir / "12.png", kFull);
        testing::write_text(dir / "12_t.png", kThumb);
        testing::write_text(dir / "-5.png", kNegative);
        testing::write_text(dir / "abc.png", "not an id");
    }
    testing::TempDir dir;
};

// The path goes into each message because most callers run through a table or reuse the same
// check.
void expect_not_found(const ImageResponse& response, std::string_view path) {
    EXPECT_EQ(response.status, 404) << path;
    EXPECT_TRUE(response.headers.empty()) << path;
    EXPECT_EQ(response.body, "not found") << path;
}

TEST_F(ImageProtocol, ServesFilesByKindAndId) {
    // The id is read as a number and the file name made from that number, so "+12" and "0012" both
    // reach 12.png. Slashes before the kind may be doubled or left out.
    const std::vector<std::pair<std::string_view, const std::string*>> cases = {
        {"/img/12", &kFull},  {"/thumb/12", &kThumb}, {"/img/+12", &kFull},   {"/img/0012", &kFull},
        {"//img/12", &kFull}, {"img/12", &kFull},     {"/img/-5", &kNegative}};
    // Compared as a list, so the order of the headers counts as well. The max-age is in seconds:
    // 604800 is 7 days.
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", "image/png"}, {"Cache-Control", "public, max-age=604800"}};
    for (const auto& [path, body] : cases) {
        const ImageResponse response = serve_image_request(dir.path(), path);
        EXPECT_EQ(response.status, 200) << path;
        EXPECT_EQ(response.headers, headers) << path;
        EXPECT_EQ(response.body, *body) << path;
    }
}

TEST_F(ImageProtocol, EverythingElseIsNotFound) {
    // The kind is case-sensitive, exactly one slash separates it from the id, and the id must fill
    // the rest of the path. The 20-digit ids do not fit in 64 signed bits and are refused rather
    // than clamped. "/thumb/-5" and "/img/13" are well formed but have no file.
    for (const std::string_view path : {"/IMG/12",
                                        "/Thumb/12",
                                        "/img/12/x",
                                        "/img/",
                                        "/img",
                                        "/img/abc",
                                        "/other/12",
                                        "/img//12",
                                        "/img/99999999999999999999",
                                        "/img/-99999999999999999999",
                                        "",
                                        "/",
                                        "///",
                                        "/img/12?x",
                                        "/img/12.png",
                                        "/img/+-12",
                                        "/img/+",
                                        "/img/ 12",
                                        "/img/12 ",
                                        "/img/1e3",
                                        "/thumb/-5",
                                        "/img/13",
                                        "/12"}) {
        expect_not_found(serve_image_request(dir.path(), path), path);
    }
}

TEST_F(ImageProtocol, ADeletedFileIsNotFound) {
    // Serving the picture once first shows that a later request looks at the disk again and is not
    // answered from memory.
    ASSERT_EQ(serve_image_request(dir.path(), "/img/12").status, 200);
    std::filesystem::remove(dir / "12.png");
    expect_not_found(serve_image_request(dir.path(), "/img/12"), "/img/12");
    expect_not_found(serve_image_request(dir / "missing", "/thumb/12"), "missing directory");
}

TEST_F(ImageProtocol, ALinkInThePictureFolderIsNotFollowed) {
    if (!testing::kSymbolicLinksWork) GTEST_SKIP() << "no symbolic links here";
    testing::TempDir elsewhere;
    testing::write_text(elsewhere / "secret.txt", "not a picture of the history");
    // The link's target exists and can be read, so simply opening 77.png would succeed. The 404
    // shows that the entry must be a regular file itself.
    std::filesystem::create_symlink(elsewhere / "secret.txt", dir / "77.png");
    // A folder with a fitting name gets the same answer as a missing file, not an error of its
    // own.
    std::filesystem::create_directory(dir / "78.png");
    expect_not_found(serve_image_request(dir.path(), "/img/77"), "a link");
    expect_not_found(serve_image_request(dir.path(), "/img/78"), "a folder");
}

}  // namespace
}  // namespace nimbrel
