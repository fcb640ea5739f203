// The strict base64 decoder: whatever it accepts is exactly what OpenSSL encodes back to the
// same text.
#include <openssl/evp.h>

#include <string>

#include "fuzz_support.h"
#include "update/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nimbrel;
    const std::string_view text = fuzz::as_text(data, size);
    const auto decoded = decode_base64(text);
    if (!decoded) return 0;
    std::string encoded(4 * ((decoded->size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                       reinterpret_cast<const unsigned char*>(decoded->data()),
                                       static_cast<int>(decoded->size()));
    encoded.resize(static_cast<std::size_t>(length));
    fuzz::require(encoded == text, "accepted base64 is canonical");
    return 0;
}
