#include "linux/app_icon.h"

#include "linux/embedded_files.h"

namespace nimbrel::linux_desktop {

GdkPixbuf* load_app_icon(int size) {
    const auto file = find_embedded_file("/icon.svg");
    if (!file) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type("image/svg+xml", nullptr);
    if (loader == nullptr) return nullptr;
    gdk_pixbuf_loader_set_size(loader, size, size);
    GdkPixbuf* icon = nullptr;
    if (gdk_pixbuf_loader_write(loader, file->bytes.data(), file->bytes.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        icon = gdk_pixbuf_loader_get_pixbuf(loader);
        if (icon != nullptr) g_object_ref(icon);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return icon;
}

}  // namespace nimbrel::linux_desktop
