#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace nimbrel::linux_desktop {

// The program's icon drawn at `size` pixels square, from the picture carried in the
// executable; null when it is missing or cannot be drawn. The caller owns the reference.
GdkPixbuf* load_app_icon(int size);

// The tray's picture: the icon's black lines on a white rounded tile with a dark rim, so that
// it reads on dark panels as well as on light ones. Null when the icon cannot be drawn.
GdkPixbuf* load_tray_icon(int size);

}  // namespace nimbrel::linux_desktop
