#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace nimbrel::linux_desktop {

// What the status-notifier item shows and does.
struct StatusNotifierSpec {
    std::string id;       // "main-tray"
    std::string tooltip;  // title and tooltip
    GdkPixbuf* icon = nullptr;
    std::string toggle_label;  // the menu's two entries
    std::string quit_label;
    std::function<void()> toggle;  // a left click and the first entry
    std::function<void()> quit;    // the second entry
};

// The tray icon as the StatusNotifierItem protocol has it (KDE, GNOME with the AppIndicator
// extension, most panels of today): the item on the session bus, registered with the host's
// watcher, with its menu as a com.canonical.dbusmenu object. A left click is "Activate",
// which toggles the window; the menu opens on a right click. Main thread only; lives until
// the process ends.
class StatusNotifierItem {
  public:
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    static std::expected<std::unique_ptr<StatusNotifierItem>, std::string> create(
        StatusNotifierSpec spec);

    // New words for the menu's two entries; the host is told that the menu changed.
    void set_labels(std::string toggle_label, std::string quit_label);

  private:
    explicit StatusNotifierItem(StatusNotifierSpec spec);
    std::expected<void, std::string> publish();

    static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                          const gchar* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*,
                                 const gchar* interface, const gchar* property, GError**,
                                 gpointer self);

    GVariant* item_property(const std::string& name) const;
    GVariant* menu_layout() const;

    StatusNotifierSpec spec_;
    GDBusConnection* bus_ = nullptr;
    std::string bus_name_;
    guint owner_ = 0;
    guint item_object_ = 0;
    guint menu_object_ = 0;
    guint32 menu_revision_ = 1;
};

// Whether a status-notifier host is listening on the session bus.
bool has_status_notifier_host();

}  // namespace nimbrel::linux_desktop
