#include "linux/app_icon.h"

#include <gdk/gdk.h>

#include <algorithm>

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

GdkPixbuf* load_tray_icon(int size) {
    const int inset = size / 8;
    GdkPixbuf* drawing = load_app_icon(size - 2 * inset);
    if (drawing == nullptr) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    const double rim = std::max(1.0, size / 32.0);
    const double radius = size / 5.0;
    const double low = rim / 2;
    const double high = size - rim / 2;
    cairo_new_sub_path(cr);
    cairo_arc(cr, high - radius, low + radius, radius, -G_PI / 2, 0);
    cairo_arc(cr, high - radius, high - radius, radius, 0, G_PI / 2);
    cairo_arc(cr, low + radius, high - radius, radius, G_PI / 2, G_PI);
    cairo_arc(cr, low + radius, low + radius, radius, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0x33 / 255.0, 0x41 / 255.0, 0x55 / 255.0);  // slate-700
    cairo_set_line_width(cr, rim);
    cairo_stroke(cr);
    gdk_cairo_set_source_pixbuf(cr, drawing, inset, inset);
    cairo_paint(cr);
    cairo_destroy(cr);
    g_object_unref(drawing);
    GdkPixbuf* tray = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
    cairo_surface_destroy(surface);
    return tray;
}

}  // namespace nimbrel::linux_desktop
