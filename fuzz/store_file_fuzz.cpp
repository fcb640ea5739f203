// The history file's reader: any bytes are refused or read; what is read is written and read
// back to the same entries.
#include "fuzz_support.h"
#include "store/store_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nimbrel;
    const auto items = parse_items(fuzz::as_text(data, size));
    if (!items) return 0;
    std::string written;
    serialise_items(*items, written);
    const auto again = parse_items(written);
    fuzz::require(again.has_value(), "a written history reads back");
    fuzz::require(*again == *items, "the history reads back the same");
    return 0;
}
