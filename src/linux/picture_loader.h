#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/png_codec.h"

namespace nimbrel::linux_desktop {

// Whether pictures of this type are recorded: the raster types people copy (JPEG, GIF, BMP,
// TIFF, WebP; PNG is read apart). Others that a loader reads, such as SVG, are left out: a
// drawing's filters can take minutes and gigabytes to render.
bool is_recorded_picture_type(std::string_view mime_type);

// The recorded types the installed image loaders read, by their MIME types.
std::vector<std::string> loadable_picture_types();

// A picture of a recorded type (`mime_type`, e.g. "image/bmp", or "image/png") as 8-bit RGBA
// rows from the top. A picture larger than kMaxPicturePixels, or whose header claims more
// pixels than its bytes can hold (a file that ends early), is refused from its header, before
// the loader takes memory for its pixels. The bytes go to the loader piece by piece; once
// `give_up` is set, the next piece ends the work. Any thread.
std::expected<RgbaImage, std::string> load_picture(const std::string& mime_type,
                                                   std::string_view body,
                                                   const std::atomic<bool>* give_up = nullptr);

// How long the watcher waits for one picture: a picture at the pixel cap takes a few seconds
// on a busy machine.
inline constexpr std::chrono::milliseconds kPictureDeadline{10000};

// Decodes the clipboard's pictures on a thread of their own, so that whoever asks waits at
// most `deadline` for one: a picture that is not done by then is given up (its decoding
// stops at its next piece), and until its thread has ended, further pictures are refused at
// once, so that no more than one runs on behind the caller's back.
class PictureDecoder {
  public:
    explicit PictureDecoder(std::chrono::milliseconds deadline = kPictureDeadline)
        : deadline_(deadline) {}

    // Refusals of the picture's bytes (too large, damaged, too slow) are `Refused`, to be
    // taken as "no picture"; a decoder still busy with a picture given up is an error, worth
    // asking again a little later.
    struct Refused {
        std::string reason;
    };
    using Outcome = std::variant<RgbaImage, Refused>;
    std::expected<Outcome, std::string> decode(std::string mime_type, std::string body);

  private:
    const std::chrono::milliseconds deadline_;
    std::shared_ptr<std::atomic<bool>> busy_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace nimbrel::linux_desktop
