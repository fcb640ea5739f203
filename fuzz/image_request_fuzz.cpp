// The picture scheme's path rule: only "/img/<id>" and "/thumb/<id>" of an existing entry's
// files are served, never a file outside the images folder.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fuzz_support.h"
#include "store/image_protocol.h"

namespace {

namespace fs = std::filesystem;

// Files on disk for the requests to find, each with different content, so a response's body tells
// which file was read.
struct Folder {
    Folder() {
        // mkdtemp writes the final name over the X characters, so this must be a writable array,
        // not a string literal.
        char name[] = "/tmp/nimbrel-fuzz-XXXXXX";
        root = ::mkdtemp(name);
        fs::create_directory(root / "images");
        std::ofstream(root / "images" / "7.png") << "picture";
        std::ofstream(root / "images" / "7_t.png") << "thumbnail";
        // This lies beside the images folder, one step up; a path that climbs out and reaches it
        // fails the body check.
        std::ofstream(root / "secret") << "secret";
    }
    ~Folder() { fs::remove_all(root); }
    fs::path root;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nimbrel;
    // Built on the first call and shared by later ones, so the disk is not set up again for each
    // input.
    static const Folder folder;
    const std::string_view path = fuzz::as_text(data, size);
    const ImageResponse response = serve_image_request(folder.root / "images", path);
    if (response.status != 200) return 0;
    fuzz::require(response.body == "picture" || response.body == "thumbnail",
                  "only the entry's own files are served");
    fuzz::require(path.find("img/") != std::string_view::npos ||
                      path.find("thumb/") != std::string_view::npos,
                  "only the two picture paths are served");
    return 0;
}
