/*
 * Puts the program's icon in the desktop's tray by one of two routes and ties it to the caller's
 * toggle and quit actions. A short query on the session bus picks the route: an app indicator if
 * the status-notifier watcher is present, otherwise a GTK status icon. Both use the same GTK menu,
 * which must therefore be built first. Clicks come back as GTK signals that carry a plain pointer
 * to the shared TrayIcon, whose stored actions they run.
 */
#include "linux/tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>
#include <memory>

#include "linux/app_icon.h"

namespace nimbrel::linux_desktop {
namespace {

constexpr const char* kTrayId = "main-tray";
constexpr const char* kTooltip = "Nimbrel (▰˘◡˘▰)";
constexpr const char* kToggleText = "显示 / 隐藏 主窗口";
constexpr const char* kQuitText = "退出 Nimbrel";
constexpr int kIconSize = 64;
constexpr guint kTrayWaitSeconds = 3;
constexpr const char* kNoTrayHint =
    "Nimbrel: this desktop shows no tray icons. Alt+V (or `nimbrel toggle`) shows and hides "
    "the window; `nimbrel quit` ends the program.\n";

}  // namespace

// The icon and the menu call into it.
struct TrayIcon {
    // Must stay the first member: create_tray fills it by position in a braced initialiser.
    TrayActions actions;
    GtkWidget* menu = nullptr;
    // Borrowed: the menu owns its items, so the destructor releases only the menu.
    GtkWidget* toggle_item = nullptr;
    GObject* icon = nullptr;  // the indicator or the status icon

    // Either pointer may still be null here, because a failed create_tray destroys a half-built
    // tray.
    ~TrayIcon() {
        if (icon != nullptr) g_object_unref(icon);
        if (menu != nullptr) g_object_unref(menu);
    }
};

// Deleting here, where the struct is complete, is what makes its destructor run.
void TrayIconDeleter::operator()(TrayIcon* tray) const {
    delete tray;
}

namespace {

using Tray = TrayIcon;

// Calling an empty std::function throws, so an action left unset makes the click do nothing.
void run_action(const std::function<void()>& action) {
    if (action) action();
}

GtkWidget* build_menu(Tray& tray) {
    GtkWidget* menu = gtk_menu_new();
    tray.toggle_item = gtk_menu_item_new_with_label(kToggleText);
    GtkWidget* quit = gtk_menu_item_new_with_label(kQuitText);
    g_signal_connect(tray.toggle_item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                         run_action(static_cast<Tray*>(data)->actions.toggle_window);
                     }),
                     &tray);
    g_signal_connect(quit, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                         run_action(static_cast<Tray*>(data)->actions.quit);
                     }),
                     &tray);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), tray.toggle_item);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
    gtk_widget_show_all(menu);
    // A new menu has only a floating reference. Sinking it gives the tray one of its own, which
    // the destructor drops.
    return GTK_WIDGET(g_object_ref_sink(menu));
}

// Whether a status-notifier host is listening on the session bus.
bool has_status_notifier_host() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return false;
    // Blocks the caller for at most 500 ms. No bus, an error or a timeout all count as no host, so
    // create_tray falls back to the status icon.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 500, nullptr, nullptr);
    g_object_unref(bus);
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

std::expected<void, std::string> create_indicator(Tray& tray) {
    // The indicator takes its picture from a file: write the icon into the runtime directory.
    GdkPixbuf* icon = load_tray_icon(kIconSize);
    if (icon == nullptr) return std::unexpected(std::string("缺少应用图标"));
    gchar* directory =
        g_build_filename(g_get_user_runtime_dir(), "com.corvalent.app-icons", nullptr);
    // The result is not checked: without the directory the save below fails, and that error is
    // returned.
    g_mkdir_with_parents(directory, 0700);
    gchar* file = g_build_filename(directory, "nimbrel-tray.png", nullptr);
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(icon, file, "png", &error, nullptr) != FALSE;
    g_object_unref(icon);
    g_free(file);
    if (!saved) {
        // Copied into a string before g_clear_error frees the text it comes from.
        std::string message = error != nullptr ? error->message : "无法保存托盘图标";
        g_clear_error(&error);
        g_free(directory);
        return std::unexpected(message);
    }
    // The icon is given by name, looked up in the directory: "nimbrel-tray" has to match the file
    // saved above without its ".png".
    AppIndicator* indicator = app_indicator_new_with_path(
        kTrayId, "nimbrel-tray", APP_INDICATOR_CATEGORY_APPLICATION_STATUS, directory);
    g_free(directory);
    app_indicator_set_title(indicator, kTooltip);
    app_indicator_set_menu(indicator, GTK_MENU(tray.menu));
    // A middle click activates the menu's toggle entry, so it runs the same handler as choosing
    // that entry.
    app_indicator_set_secondary_activate_target(indicator, tray.toggle_item);
    // An indicator starts out passive, which means hidden; it is shown only once its title and
    // menu are set.
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    tray.icon = G_OBJECT(indicator);
    return {};
}

// Success means only that the icon was made. Whether a tray has embedded it is known later, hence
// the timer at the end.
std::expected<void, std::string> create_status_icon(Tray& tray) {
    GdkPixbuf* icon = load_tray_icon(kIconSize);
    if (icon == nullptr) return std::unexpected(std::string("缺少应用图标"));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkStatusIcon* status = gtk_status_icon_new_from_pixbuf(icon);
    g_object_unref(icon);
    gtk_status_icon_set_name(status, kTrayId);
    gtk_status_icon_set_title(status, "Nimbrel");
    gtk_status_icon_set_tooltip_text(status, kTooltip);
    g_signal_connect(status, "activate", G_CALLBACK(+[](GtkStatusIcon*, gpointer data) {
                         run_action(static_cast<Tray*>(data)->actions.toggle_window);
                     }),
                     &tray);
    g_signal_connect(
        status, "popup-menu", G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer data) {
            // With no event passed, GTK places the menu by the event now being handled, so the
            // signal's button and time go unused.
            gtk_menu_popup_at_pointer(GTK_MENU(static_cast<Tray*>(data)->menu), nullptr);
        }),
        &tray);
    gtk_status_icon_set_visible(status, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    tray.icon = G_OBJECT(status);
    // A desktop without any tray (stock GNOME) leaves no menu to quit from: say once what
    // works instead, when no tray has taken the icon after a while.
    g_timeout_add_seconds(
        kTrayWaitSeconds,
        +[](gpointer data) -> gboolean {
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            const bool shown = gtk_status_icon_is_embedded(
                                   GTK_STATUS_ICON(static_cast<Tray*>(data)->icon)) != FALSE;
            G_GNUC_END_IGNORE_DEPRECATIONS
            if (!shown) std::fputs(kNoTrayHint, stderr);
            // Ends the timer after one run, so the hint is printed at most once for each icon.
            return G_SOURCE_REMOVE;
        },
        &tray);
    return {};
}

}  // namespace

std::expected<TrayIconHandle, std::string> create_tray(TrayActions actions) {
    // On the heap, so the address given to the signal handlers stays the same when the handle is
    // moved to the caller.
    TrayIconHandle tray(new TrayIcon{std::move(actions)});
    tray->menu = build_menu(*tray);
    auto shown = has_status_notifier_host() ? create_indicator(*tray) : create_status_icon(*tray);
    // Returning here destroys the handle, which releases the menu already built.
    if (!shown) return std::unexpected(shown.error());
    return tray;
}

}  // namespace nimbrel::linux_desktop
