/*
 * Builds the tray entry and its two-item menu and routes clicks to the caller's TrayActions.
 * create_tray allocates the TrayIcon, builds the GTK menu, then tries a status-notifier item and
 * falls back to a GtkStatusIcon, so a tray it returns holds one of the two. The callbacks carry
 * the address of the TrayIcon, which stays the same when the handle is moved. relabel_tray later
 * rewrites the words in the menu and, where there is one, in the item.
 */
#include "linux_window/tray.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "common/messages.h"
#include "linux/app_icon.h"
#include "linux/status_notifier.h"

namespace nimbrel::linux_desktop {
namespace {

constexpr const char* kTrayId = "main-tray";
constexpr const char* kTooltip = "Nimbrel (▰˘◡˘▰)";
// These codes are catalogue keys, not display text; label() turns them into words.
constexpr std::string_view kToggleCode = "tray_toggle";
constexpr std::string_view kQuitCode = "tray_quit";
constexpr std::string_view kIconMissing = "缺少应用图标";
constexpr int kIconSize = 64;
constexpr guint kTrayWaitSeconds = 3;
constexpr const char* kNoTrayHint =
    "Nimbrel: this desktop shows no tray icons. Alt+V (or `nimbrel toggle`) shows and hides "
    "the window; `nimbrel quit` ends the program.\n";

}  // namespace

// The icon and the menu call into it.
struct TrayIcon {
    TrayActions actions;
    std::string language;  // the menu's words are in it
    // Owned: build_menu hands over a full reference, which the destructor drops.
    GtkWidget* menu = nullptr;
    // Both item pointers are borrowed from the menu, which owns its children; they are kept so
    // that relabel_tray can reach them.
    GtkWidget* toggle_item = nullptr;
    GtkWidget* quit_item = nullptr;
    GObject* icon = nullptr;                             // the classic status icon
    std::unique_ptr<StatusNotifierItem> item = nullptr;  // or the status-notifier item

    // The body runs before the members are destroyed, so the GTK objects are released while the
    // item and the actions still exist. The icon stays null when the notifier item is used, and
    // g_object_unref does not accept null.
    ~TrayIcon() {
        if (icon != nullptr) g_object_unref(icon);
        if (menu != nullptr) g_object_unref(menu);
    }
};

// Defined here because the header only declares TrayIcon; a delete needs the complete type to run
// its destructor.
void TrayIconDeleter::operator()(TrayIcon* tray) const {
    delete tray;
}

namespace {

using Tray = TrayIcon;

// An empty std::function throws when called, and an exception must not pass through GTK's C code;
// an unset action makes the click do nothing.
void run_action(const std::function<void()>& action) {
    if (action) action();
}

// Reads tray.language at the time of the call, so a new language must be stored before the labels
// are asked for.
std::string label(std::string_view code, const Tray& tray) {
    return catalogue_text(code, tray.language);
}

GtkWidget* build_menu(Tray& tray) {
    GtkWidget* menu = gtk_menu_new();
    tray.toggle_item = gtk_menu_item_new_with_label(label(kToggleCode, tray).c_str());
    GtkWidget* quit = gtk_menu_item_new_with_label(label(kQuitCode, tray).c_str());
    tray.quit_item = quit;
    // The + turns the captureless lambda into a plain function pointer, which a GTK signal needs;
    // the tray travels as the user data instead of a capture.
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
    // A new menu has only a floating reference. Sinking it makes the tray the owner, so the unref
    // in the destructor balances it.
    return GTK_WIDGET(g_object_ref_sink(menu));
}

// Leaves tray.item null on every failure, which lets the caller go on to the classic icon with the
// same tray.
std::expected<void, std::string> create_item(Tray& tray) {
    GdkPixbuf* icon = load_tray_icon(kIconSize);
    if (icon == nullptr) return std::unexpected(std::string(kIconMissing));
    // The two closures hold the tray by reference, so the item must not outlive it; storing the
    // item inside the tray keeps to that.
    auto item = StatusNotifierItem::create(StatusNotifierSpec{
        .id = kTrayId,
        .tooltip = kTooltip,
        .icon = icon,
        .toggle_label = label(kToggleCode, tray),
        .quit_label = label(kQuitCode, tray),
        .toggle = [&tray] { run_action(tray.actions.toggle_window); },
        .quit = [&tray] { run_action(tray.actions.quit); },
    });
    // Dropped before the result is checked, so that success and failure both release the loaded
    // image.
    g_object_unref(icon);
    if (!item) return std::unexpected(item.error());
    tray.item = std::move(*item);
    return {};
}

std::expected<void, std::string> create_status_icon(Tray& tray) {
    GdkPixbuf* icon = load_tray_icon(kIconSize);
    if (icon == nullptr) return std::unexpected(std::string(kIconMissing));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkStatusIcon* status = gtk_status_icon_new_from_pixbuf(icon);
    // GtkStatusIcon takes its own reference to the image, so the loader's one can go.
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
            // The null event tells GTK to use the event being handled for the position and the
            // grab.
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
            return G_SOURCE_REMOVE;
        },
        &tray);
    return {};
}

}  // namespace

std::expected<TrayIconHandle, std::string> create_tray(TrayActions actions,
                                                       std::string_view language) {
    TrayIconHandle tray(new TrayIcon{std::move(actions), std::string(language)});
    // Built before either icon: the popup-menu handler uses tray.menu, and relabel_tray writes to
    // its items whichever icon is in use.
    tray->menu = build_menu(*tray);
    // A status-notifier item where a host shows them; the classic icon elsewhere, and where the
    // item cannot be published.
    if (has_status_notifier_host() && create_item(*tray)) return tray;
    // An error here destroys the handle and with it the menu. The caller sees only this error; the
    // reason the item failed is dropped.
    if (auto shown = create_status_icon(*tray); !shown) return std::unexpected(shown.error());
    return tray;
}

void relabel_tray(TrayIcon& tray, std::string_view language) {
    if (tray.language == language) return;
    // Stored first, because each label() call below reads it.
    tray.language = language;
    gtk_menu_item_set_label(GTK_MENU_ITEM(tray.toggle_item), label(kToggleCode, tray).c_str());
    gtk_menu_item_set_label(GTK_MENU_ITEM(tray.quit_item), label(kQuitCode, tray).c_str());
    // The item was given its labels as separate strings, so changing the GTK menu does not reach
    // it.
    if (tray.item) tray.item->set_labels(label(kToggleCode, tray), label(kQuitCode, tray));
}

}  // namespace nimbrel::linux_desktop
