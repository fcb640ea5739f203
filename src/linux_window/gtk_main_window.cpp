#include "linux_window/gtk_main_window.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "linux/main_loop.h"

namespace nimbrel::linux_desktop {

GtkMainWindow::GtkMainWindow(PageBridge& page, GdkPixbuf* icon)
    : page_(page), window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))), keys_(window_) {
    gtk_window_set_title(window_, "Nimbrel");
    gtk_window_set_role(window_, "main");
    gtk_window_set_decorated(window_, FALSE);
    fit_page(1.0);
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    gtk_window_set_skip_taskbar_hint(window_, TRUE);
    gtk_window_set_skip_pager_hint(window_, TRUE);
    if (icon != nullptr) gtk_window_set_icon(window_, icon);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(page_.view()));
    gtk_widget_show(GTK_WIDGET(page_.view()));
    // A close request (Alt+F4, the window manager) hides the window; the page keeps its state.
    g_signal_connect(window_, "delete-event",
                     G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
                         gtk_widget_hide(widget);
                         return TRUE;
                     }),
                     nullptr);
    // However the window comes and goes (the program, the page, the window manager), the page
    // hears of it.
    g_signal_connect(window_, "hide", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* window = static_cast<GtkMainWindow*>(self);
                         window->keys_.drop();
                         window->page_.window_hidden();
                     }),
                     this);
    g_signal_connect(window_, "show", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* window = static_cast<GtkMainWindow*>(self);
                         window->keys_.close();
                         window->page_.window_shown();
                     }),
                     this);
    gtk_widget_realize(GTK_WIDGET(window_));
}

std::expected<bool, std::string> GtkMainWindow::is_visible() {
    return run_on_main([this] { return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE; });
}

std::expected<bool, std::string> GtkMainWindow::is_focused() {
    // Asks X rather than GTK: a hotkey press grabs the keyboard, and GTK counts the window as
    // inactive while that grab lasts, although the focus never moved.
    return run_on_main([this] {
        GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
        if (native == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window_))) return false;
        Display* display = GDK_WINDOW_XDISPLAY(native);
        const Window own = GDK_WINDOW_XID(native);
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        // The focus may sit on a window inside ours; walk up to the root.
        while (focus != None && focus != PointerRoot && focus != own) {
            Window root = None;
            Window parent = None;
            Window* children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(display, focus, &root, &parent, &children, &count) == 0) break;
            if (children != nullptr) XFree(children);
            if (parent == root) break;
            focus = parent;
        }
        return focus == own;
    });
}

std::expected<void, std::string> GtkMainWindow::unminimize() {
    run_on_main([this] { gtk_window_deiconify(window_); });
    return {};
}

std::expected<void, std::string> GtkMainWindow::show() {
    // Waits until the window is on screen: the focus can only go to a mapped window, and the
    // focus request follows right after.
    run_on_main([this] { gtk_widget_show_now(GTK_WIDGET(window_)); });
    return {};
}

std::expected<void, std::string> GtkMainWindow::hide() {
    run_on_main([this] { gtk_widget_hide(GTK_WIDGET(window_)); });
    return {};
}

std::expected<void, std::string> GtkMainWindow::set_focus() {
    run_on_main([this] {
        // Window managers refuse focus requests without a recent timestamp.
        GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
        const guint32 now = native != nullptr ? gdk_x11_get_server_time(native) : GDK_CURRENT_TIME;
        gtk_window_present_with_time(window_, now);
        gtk_widget_grab_focus(GTK_WIDGET(page_.view()));
    });
    return {};
}

std::expected<void, std::string> GtkMainWindow::set_always_on_top(bool on_top) {
    run_on_main([this, on_top] {
        gtk_window_set_keep_above(window_, on_top ? TRUE : FALSE);
        // Leaving the "above" layer puts the window back among the others where the window
        // manager likes (openbox: under them); it is meant to stay on top of them.
        GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
        if (!on_top && native != nullptr) gdk_window_raise(native);
    });
    return {};
}

std::expected<void, std::string> GtkMainWindow::set_zoom(std::int64_t percent) {
    run_on_main([this, percent] {
        const double zoom = static_cast<double>(percent) / 100.0;
        webkit_web_view_set_zoom_level(page_.view(), zoom);
        fit_page(zoom);
    });
    return {};
}

void GtkMainWindow::fit_page(double zoom) {
    // The web view draws the page larger by the desktop's text scale (what "large text" and
    // GDK_DPI_SCALE set), so the window grows with it; otherwise the page would be laid out in
    // two thirds of its room at 1.5.
    const double resolution = gdk_screen_get_resolution(gtk_window_get_screen(window_));
    const double scale = (resolution > 0 ? resolution / 96.0 : 1.0) * zoom;
    GdkRectangle room{0, 0, G_MAXINT, G_MAXINT};
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
    GdkMonitor* monitor = native != nullptr ? gdk_display_get_monitor_at_window(display, native)
                                            : gdk_display_get_primary_monitor(display);
    if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &room);
    const auto fit = [scale](int size, int limit) {
        return std::min(static_cast<int>(std::lround(size * scale)), limit);
    };
    gtk_widget_set_size_request(GTK_WIDGET(window_), fit(640, room.width), fit(460, room.height));
    if (native == nullptr) {
        gtk_window_set_default_size(window_, fit(760, room.width), fit(580, room.height));
    } else {
        gtk_window_resize(window_, fit(760, room.width), fit(580, room.height));
    }
}

std::expected<void, std::string> GtkMainWindow::emit(std::string_view event,
                                                     std::string_view payload_json) {
    struct Delivery {
        PageBridge& page;
        std::string event;
        std::string payload;
    };
    // Delivered asynchronously: the caller (the clipboard watcher) does not wait for the page.
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
            std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
            delivery->page.dispatch_event(delivery->event, delivery->payload);
            return G_SOURCE_REMOVE;
        },
        new Delivery{page_, std::string(event), std::string(payload_json)});
    return {};
}

void GtkMainWindow::start_drag() {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
    if (native == nullptr) return;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(native));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return;
    gint x = 0;
    gint y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window_, 1, x, y, gdk_x11_get_server_time(native));
}

}  // namespace nimbrel::linux_desktop
