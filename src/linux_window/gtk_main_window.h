#pragma once

#include <gtk/gtk.h>

#include "linux_window/key_gate.h"
#include "linux_window/page_bridge.h"
#include "platform/desktop.h"

namespace nimbrel::linux_desktop {

// The one window: undecorated, 760x580 (at least 640x460) times the desktop's text scale and
// the page's size, centred, hidden until shown, no taskbar entry, the page filling it. Closing it
// only hides it. Created on the main thread; its operations may be called from any thread and run
// on the main loop.
class GtkMainWindow final : public MainWindow {
  public:
    GtkMainWindow(PageBridge& page, GdkPixbuf* icon);
    GtkMainWindow(const GtkMainWindow&) = delete;
    GtkMainWindow& operator=(const GtkMainWindow&) = delete;

    std::expected<bool, std::string> is_visible() override;
    std::expected<bool, std::string> is_focused() override;
    std::expected<void, std::string> unminimize() override;
    std::expected<void, std::string> show() override;
    std::expected<void, std::string> hide() override;
    std::expected<void, std::string> set_focus() override;
    std::expected<void, std::string> set_always_on_top(bool on_top) override;
    std::expected<void, std::string> set_zoom(std::int64_t percent) override;
    std::expected<void, std::string> emit(std::string_view event,
                                          std::string_view payload_json) override;

    // Lets the user move the window with the mouse button that is down now; main thread.
    void start_drag();
    // The page has this showing's list in place: the keys typed since the show go to it.
    void page_ready() { keys_.open(); }

  private:
    // Sizes the window for the page drawn at `zoom` times its normal size; main thread.
    void fit_page(double zoom);

    PageBridge& page_;
    GtkWindow* window_;
    KeyGate keys_;
};

}  // namespace nimbrel::linux_desktop
