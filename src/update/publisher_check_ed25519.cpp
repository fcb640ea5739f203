/*
 * Passes the update's bytes and the publisher, here a hex public key, to
 * verify_publisher_signature; the path is unused.
 */
#include "update/publisher_check.h"
#include "update/publisher_signature.h"

namespace nimbrel {

std::expected<std::string, std::string> check_publisher(const std::filesystem::path&,
                                                        std::string_view bytes,
                                                        std::string_view publisher) {
    return verify_publisher_signature(bytes, publisher);
}

}  // namespace nimbrel
