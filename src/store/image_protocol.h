#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nimbrel {

struct ImageResponse {
    int status = 404;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// Serves "/img/<id>" and "/thumb/<id>" from the images directory; every other path, and every
// failure, is the 404 response with the body "not found". `uri_path` is the path of the
// request URI without its query string.
ImageResponse serve_image_request(const std::filesystem::path& images_dir,
                                  std::string_view uri_path);

}  // namespace nimbrel
