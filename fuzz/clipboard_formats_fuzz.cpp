// The Windows clipboard formats, read from any bytes and built from what was read: "HTML
// Format", CF_HDROP and CF_DIB/CF_DIBV5. The first byte chooses the format.
#include <span>

#include "fuzz_support.h"
#include "windows/clipboard_formats.h"

// Each case reads the body, writes what was read and reads that again. Values are compared, not
// bytes, so a written block may differ from the input it came from.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nimbrel;
    // Without a first byte there is no format to choose, and size - 1 would wrap around.
    if (size == 0) return 0;
    const std::span<const std::uint8_t> body(data + 1, size - 1);
    // A first byte of 4 gives 4 % 3 = 1, the file list; remainder 2 falls to the default case, the
    // bitmap.
    switch (data[0] % 3) {
        case 0: {
            const auto fragment = extract_html_fragment(fuzz::as_text(body.data(), body.size()));
            if (!fragment) break;
            const auto block = build_html_clipboard_data(*fragment);
            fuzz::require(block.has_value(), "a read fragment can be written");
            // Dereferencing the block is sound here because the check above aborts when it is
            // absent.
            fuzz::require(extract_html_fragment(*block) == *fragment,
                          "a written fragment reads back the same");
            break;
        }
        case 1: {
            const auto paths = parse_hdrop_block(body);
            if (!paths) break;
            const auto block = build_hdrop_block(std::span<const std::string>(*paths));
            fuzz::require(block.has_value(), "a read file list can be written");
            fuzz::require(parse_hdrop_block(*block) == *paths,
                          "a written file list reads back the same");
            break;
        }
        default: {
            const auto image = dib_to_rgba(body);
            if (!image) break;
            // The braces make the first factor a std::size_t, so the product is computed at that
            // width; 2 by 3 pixels need 24 bytes.
            fuzz::require(image->pixels.size() == std::size_t{image->width} * image->height * 4,
                          "a read bitmap has all its pixels");
            const auto block = rgba_to_dibv5(*image);
            fuzz::require(block.has_value(), "a read bitmap can be written");
            const auto again = dib_to_rgba(*block);
            fuzz::require(again.has_value() && again->pixels == image->pixels,
                          "a written bitmap reads back the same");
            break;
        }
    }
    return 0;
}
