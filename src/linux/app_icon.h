#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace nimbrel::linux_desktop {

// The program's icon drawn at `size` pixels square, from the picture carried in the
// executable; null when it is missing or cannot be drawn. The caller owns the reference.
GdkPixbuf* load_app_icon(int size);

}  // namespace nimbrel::linux_desktop
