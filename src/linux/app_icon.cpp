#include "linux/app_icon.h"

#include <algorithm>
#include <cmath>

#include "shell/embedded_files.h"

namespace nimbrel::linux_desktop {

GdkPixbuf* load_app_icon(int size) {
    // Drawn from the SVG at build time; scaled down here with the best of gdk-pixbuf's filters.
    const auto file = find_embedded_file("/icon-256.png");
    if (!file) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type("image/png", nullptr);
    if (loader == nullptr) return nullptr;
    GdkPixbuf* icon = nullptr;
    if (gdk_pixbuf_loader_write(loader, file->bytes.data(), file->bytes.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* drawn = gdk_pixbuf_loader_get_pixbuf(loader)) {
            icon = gdk_pixbuf_scale_simple(drawn, size, size, GDK_INTERP_HYPER);
        }
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return icon;
}

namespace {

// How far the point (x, y) lies outside the rounded square from `low` to `high` with corners
// of `radius` (negative inside), in pixels: the usual distance field of a rounded box.
double distance_outside(double x, double y, double low, double high, double radius) {
    const double centre = (low + high) / 2;
    const double reach = (high - low) / 2 - radius;
    const double qx = std::abs(x - centre) - reach;
    const double qy = std::abs(y - centre) - reach;
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) -
           radius;
}

}  // namespace

GdkPixbuf* load_tray_icon(int size) {
    const int inset = size / 8;
    GdkPixbuf* drawing = load_app_icon(size - 2 * inset);
    if (drawing == nullptr) return nullptr;
    GdkPixbuf* tray = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
    if (tray == nullptr) {
        g_object_unref(drawing);
        return nullptr;
    }
    // A white tile with a slate-700 rim along its edge, drawn with smooth edges: each pixel
    // takes the share of it that the tile and the rim cover.
    const double rim = std::max(1.0, size / 32.0);
    const double radius = size / 5.0;
    const double low = rim / 2;
    const double high = size - rim / 2;
    constexpr double kRim[3] = {0x33, 0x41, 0x55};
    const int stride = gdk_pixbuf_get_rowstride(tray);
    guchar* pixels = gdk_pixbuf_get_pixels(tray);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double outside = distance_outside(x + 0.5, y + 0.5, low, high, radius);
            const double tile = std::clamp(rim / 2 - outside + 0.5, 0.0, 1.0);
            const double on_rim = std::min(tile, std::clamp(rim / 2 + outside + 0.5, 0.0, 1.0));
            const double rim_share = tile > 0 ? on_rim / tile : 0;
            guchar* pixel = pixels + y * stride + x * 4;
            for (int c = 0; c < 3; ++c)
                pixel[c] = static_cast<guchar>(std::lround(255 + (kRim[c] - 255) * rim_share));
            pixel[3] = static_cast<guchar>(std::lround(255 * tile));
        }
    }
    const int drawn = gdk_pixbuf_get_width(drawing);
    gdk_pixbuf_composite(drawing, tray, inset, inset, drawn, drawn, inset, inset, 1, 1,
                         GDK_INTERP_NEAREST, 255);
    g_object_unref(drawing);
    return tray;
}

}  // namespace nimbrel::linux_desktop
