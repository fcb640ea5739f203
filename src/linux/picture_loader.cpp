/*
 * Turns the encoded bytes of a copied picture into RGBA rows without padding: PNG goes to its own
 * decoder, the types in the table through a GdkPixbufLoader. The table decides both which types
 * are listed and which are loaded, and gives the ratio for the header check. That check runs as a
 * signal callback during the loading and leaves its verdict in a struct on load_picture's stack.
 * PictureDecoder runs the same loading on a detached thread and shares a job with it, so that
 * either side may finish first.
 */
#include "linux/picture_loader.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "common/input_limits.h"

namespace nimbrel::linux_desktop {
namespace {

// A picture as 8-bit RGBA rows from the top; rows may carry padding, and the picture three
// channels without alpha.
std::expected<RgbaImage, std::string> rgba_from_pixbuf(GdkPixbuf* pixbuf) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE;
    // With alpha the copy below reads in[3], so four channels are required then. A stride shorter
    // than a row's samples would make rows overlap.
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels < (alpha ? 4 : 3) || width <= 0 ||
        height <= 0 || stride < width * channels) {
        return std::unexpected(std::string("the clipboard's picture has an unusable layout"));
    }
    RgbaImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    // The first factor is widened so that the product is computed in std::size_t.
    image.pixels.resize(std::size_t{image.width} * image.height * 4);
    const guint8* rows = gdk_pixbuf_read_pixels(pixbuf);
    std::uint8_t* out = image.pixels.data();
    for (std::size_t y = 0; y < image.height; ++y) {
        // Each row is found from the stride, which skips the padding: three RGB pixels take 9
        // bytes, but with a stride of 12 the second row starts at byte 12.
        const guint8* in = rows + y * static_cast<std::size_t>(stride);
        for (std::size_t x = 0; x < image.width; ++x, in += channels, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = alpha ? in[3] : 0xFF;
        }
    }
    return image;
}

// `pixels_per_byte` is the most pixels one encoded byte of the type is taken to stand for.
struct RasterType {
    std::string_view mime_type;
    std::uint64_t pixels_per_byte;
};
// Types are matched by their exact spelling, so each name in use for BMP needs its own row.
constexpr RasterType kRasterTypes[] = {
    {"image/jpeg", kJpegPixelsPerByte},    {"image/gif", kGifPixelsPerByte},
    {"image/bmp", kBmpPixelsPerByte},      {"image/x-bmp", kBmpPixelsPerByte},
    {"image/x-MS-bmp", kBmpPixelsPerByte}, {"image/tiff", kTiffPixelsPerByte},
    {"image/webp", kWebpPixelsPerByte},
};

// The result points into the constant table and stays valid; nullptr means the type is not in it.
const RasterType* raster_type(std::string_view mime_type) {
    for (const RasterType& type : kRasterTypes) {
        if (type.mime_type == mime_type) return &type;
    }
    return nullptr;
}

std::string size_text(gint width, gint height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// What the header must fit, and what it was refused for.
struct SizeCheck {
    std::size_t encoded_bytes;
    std::uint64_t pixels_per_byte;
    // Empty as long as nothing was refused; load_picture tests it after closing the loader.
    std::string refused;
};

// The loader announces the size from the header, before it allocates; asking for a size of
// zero there makes it stop without decoding.
void refuse_oversized(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    auto* check = static_cast<SizeCheck*>(data);
    // Negative sizes count as zero, and two 31-bit sizes multiplied in 64 bits cannot overflow.
    const std::uint64_t pixels =
        std::uint64_t(std::max(width, 0)) * std::uint64_t(std::max(height, 0));
    if (width <= 0 || height <= 0 || pixels > kMaxPicturePixels) {
        check->refused = "the clipboard's picture is too large: " + size_text(width, height);
    } else if (!encoding_can_hold(pixels, check->encoded_bytes, check->pixels_per_byte)) {
        check->refused =
            "the clipboard's picture ends before its " + size_text(width, height) + " pixels";
    } else {
        return;
    }
    gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// The bytes handed to the loader at a time; decoders that read as the bytes come (JPEG, GIF,
// BMP) do a piece's work between two looks at the deadline.
constexpr std::size_t kLoaderPiece = std::size_t{256} << 10;

}  // namespace

// False for "image/png", which is not in the table.
bool is_recorded_picture_type(std::string_view mime_type) {
    return raster_type(mime_type) != nullptr;
}

std::vector<std::string> loadable_picture_types() {
    std::vector<std::string> types;
    GSList* formats = gdk_pixbuf_get_formats();
    for (GSList* format = formats; format != nullptr; format = format->next) {
        gchar** mime_types =
            gdk_pixbuf_format_get_mime_types(static_cast<GdkPixbufFormat*>(format->data));
        for (gchar** type = mime_types; type != nullptr && *type != nullptr; ++type) {
            // Two loaders may name the same type; the first mention is kept, in the loaders'
            // order.
            if (is_recorded_picture_type(*type) &&
                std::find(types.begin(), types.end(), *type) == types.end()) {
                types.emplace_back(*type);
            }
        }
        g_strfreev(mime_types);
    }
    // Frees the list's nodes only: the formats belong to GdkPixbuf, while each array of MIME types
    // was a copy to free.
    g_slist_free(formats);
    return types;
}

std::expected<RgbaImage, std::string> load_picture(const std::string& mime_type,
                                                   std::string_view body,
                                                   const std::atomic<bool>* give_up) {
    // Taken out before the table lookup, which would turn PNG away.
    if (mime_type == "image/png") {
        return decode_png_rgba(
            std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    }
    const RasterType* type = raster_type(mime_type);
    if (type == nullptr) {
        return std::unexpected("pictures of the type " + mime_type + " are not recorded");
    }
    // The signal handler keeps the address of `check`, so it is declared before `loader` and
    // outlives it.
    SizeCheck check{body.size(), type->pixels_per_byte, {}};
    // Takes over `error` and frees it. A refusal of our own goes before the loader's message,
    // which would only report the stop that the refusal caused.
    const auto failure = [&check](GError* error) {
        std::string message = check.refused;
        if (message.empty()) {
            message = "the clipboard's picture could not be read: ";
            message += error != nullptr ? error->message : "no picture in the data";
        }
        if (error != nullptr) g_error_free(error);
        return std::unexpected(std::move(message));
    };
    GError* error = nullptr;
    const std::unique_ptr<GdkPixbufLoader, decltype(&g_object_unref)> loader(
        gdk_pixbuf_loader_new_with_mime_type(mime_type.c_str(), &error), &g_object_unref);
    if (!loader) return failure(error);
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(&refuse_oversized), &check);
    bool written = true;
    // A body of 600 KiB goes in as 256, 256 and 88 KiB. An empty one skips the loop and is left
    // for the close or the missing picture to report.
    for (std::size_t at = 0; written && at < body.size(); at += kLoaderPiece) {
        if (give_up != nullptr && give_up->load()) {
            check.refused = "the clipboard's picture was given up";
            break;
        }
        const std::size_t piece = std::min(kLoaderPiece, body.size() - at);
        written =
            gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(body.data() + at),
                                    piece, &error) != FALSE;
    }
    // Closed in any case: the loader wants that before it goes.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &error : nullptr) != FALSE;
    // After a failed write `error` already holds the reason, and a GError must not be set twice,
    // hence the nullptr given to the close. The refusal is tested as well, because giving up
    // leaves `written` true.
    if (!written || !closed || !check.refused.empty()) return failure(error);
    // Borrowed, so it is not unreferenced here, and its pixels must be copied out before `loader`
    // is destroyed on return.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // the loader's
    if (pixbuf == nullptr) return failure(nullptr);
    // A loader that ignored the request above still must not hand over more than the cap.
    const gint width = gdk_pixbuf_get_width(pixbuf);
    const gint height = gdk_pixbuf_get_height(pixbuf);
    if (std::uint64_t(width) * std::uint64_t(height) > kMaxPicturePixels) {
        check.refused = "the clipboard's picture is too large: " + size_text(width, height);
        return failure(nullptr);
    }
    return rgba_from_pixbuf(pixbuf);
}

std::expected<PictureDecoder::Outcome, std::string> PictureDecoder::decode(std::string mime_type,
                                                                           std::string body) {
    if (busy_->load()) {
        return std::unexpected(std::string("a picture copied before is still being read"));
    }
    // Held by both the caller and the worker: after a missed deadline the worker still reads the
    // body and the flag, and the last holder frees them.
    struct Job {
        std::string mime_type;
        std::string body;
        std::atomic<bool> give_up{false};
        std::promise<std::expected<RgbaImage, std::string>> done;
    };
    auto job = std::make_shared<Job>();
    job->mime_type = std::move(mime_type);
    job->body = std::move(body);
    auto answer = job->done.get_future();
    // The worker holds its own reference to the busy flag, so it can clear it even when the
    // PictureDecoder is already gone.
    const auto work = [job, busy = busy_] {
        auto image = load_picture(job->mime_type, job->body, &job->give_up);
        // Free before the caller hears: a decoder asked again at once must not find it busy.
        busy->store(false);
        job->done.set_value(std::move(image));
    };
    // Set before the thread starts: a quick worker could otherwise clear it first, and it would
    // then stay set and refuse every later picture.
    busy_->store(true);
    try {
        // The thread gets a copy of `work`, which leaves the original usable in the handler below.
        std::thread(work).detach();
    } catch (const std::system_error&) {
        work();  // no thread to be had: decoded here, without a deadline
    }
    // When the work ran on this thread the answer is already in, and the wait returns at once.
    // After a timeout the late result goes unread, and the busy flag stays set until the worker
    // ends.
    if (answer.wait_for(deadline_) != std::future_status::ready) {
        job->give_up.store(true);
        return Refused{"the clipboard's picture took longer than " +
                       std::to_string(deadline_.count()) + " ms to read"};
    }
    auto image = answer.get();
    // Whatever load_picture reports becomes a Refused value; the error side of the result is left
    // to the busy case above.
    if (!image) return Refused{std::move(image.error())};
    return std::move(*image);
}

}  // namespace nimbrel::linux_desktop
