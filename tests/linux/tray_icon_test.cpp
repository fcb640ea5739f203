// The tray's picture must read on the panels people use: dark ones and light ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "linux/app_icon.h"

namespace nimbrel::linux_desktop {
namespace {

double luminance(double r, double g, double b) {
    const auto linear = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

// The strongest contrast (WCAG ratio) between a clearly visible pixel of the picture, drawn
// over a panel of grey `panel` (0 black, 1 white), and the panel itself.
double best_contrast(GdkPixbuf* picture, double panel) {
    const int width = gdk_pixbuf_get_width(picture);
    const int height = gdk_pixbuf_get_height(picture);
    const int stride = gdk_pixbuf_get_rowstride(picture);
    const guchar* pixels = gdk_pixbuf_get_pixels(picture);
    const double background = luminance(panel, panel, panel);
    double best = 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const guchar* p = pixels + y * stride + x * 4;
            const double alpha = p[3] / 255.0;
            if (alpha < 0.5) continue;
            const auto over = [&](int c) { return p[c] / 255.0 * alpha + panel * (1 - alpha); };
            const double seen = luminance(over(0), over(1), over(2));
            const double ratio =
                (std::max(seen, background) + 0.05) / (std::min(seen, background) + 0.05);
            best = std::max(best, ratio);
        }
    }
    return best;
}

TEST(TrayIcon, ReadsOnDarkAndLightPanels) {
    GdkPixbuf* tray = load_tray_icon(64);
    ASSERT_NE(tray, nullptr);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(tray));
    EXPECT_EQ(gdk_pixbuf_get_width(tray), 64);
    for (const double panel : {0.0, 0.13, 0.5, 0.94, 1.0}) {
        EXPECT_GE(best_contrast(tray, panel), 4.5) << "panel grey " << panel;
    }
    g_object_unref(tray);

    // The plain icon, black lines on nothing, is what disappeared on dark panels.
    GdkPixbuf* plain = load_app_icon(64);
    ASSERT_NE(plain, nullptr);
    EXPECT_LT(best_contrast(plain, 0.13), 1.5);
    g_object_unref(plain);
}

}  // namespace
}  // namespace nimbrel::linux_desktop
