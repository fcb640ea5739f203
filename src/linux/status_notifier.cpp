/*
 * Puts an icon with a two-entry menu into the desktop's panel by serving two D-Bus objects on the
 * session bus: the item itself and its menu. create() builds the object and publishes it: connect,
 * register both objects, request a bus name, then watch for the panel's watcher and register with
 * it each time it appears. From then on the panel drives everything, and GDBus routes property
 * reads to on_property and calls to on_method, which run the toggle and quit actions held in
 * spec_. The same spec_ supplies icon, tooltip and labels. set_labels changes the labels and
 * announces a new menu revision.
 */
#include "linux/status_notifier.h"

#include <unistd.h>

#include <array>
#include <memory>
#include <vector>

namespace nimbrel::linux_desktop {
namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
// Menu entry ids, used in the layout, in the group properties and in the click events that come
// back. They start above 0 because menu_layout gives id 0 to the root.
constexpr int kToggleEntry = 1;
constexpr int kQuitEntry = 2;

// publish() picks the interfaces by position, so the item must stay first and the menu second.
// GDBus checks calls against these signatures before on_method runs, and the g_variant_get formats
// there rely on that. A property declared here also needs an answer of the same type in
// item_property or on_property, because their last lines return a fixed type for whatever is left.
constexpr const char* kInterfaces = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/><signal name="NewIcon"/><signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/><arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})"/><arg type="a(ias)"/></signal>
    <signal name="LayoutUpdated"><arg type="u"/><arg type="i"/></signal>
    <signal name="ItemActivationRequested"><arg type="i"/><arg type="u"/></signal>
  </interface>
</node>)XML";

// The icon as the protocol carries pictures: one ARGB32 image, bytes in network order.
GVariant* icon_pixmaps(GdkPixbuf* icon) {
    GVariantBuilder images;
    g_variant_builder_init(&images, G_VARIANT_TYPE("a(iiay)"));
    // Only a picture with four channels has the alpha byte read below. A null icon or one without
    // alpha gives an empty array, which is still a valid value of the type.
    if (icon != nullptr && gdk_pixbuf_get_n_channels(icon) == 4) {
        const int width = gdk_pixbuf_get_width(icon);
        const int height = gdk_pixbuf_get_height(icon);
        const int stride = gdk_pixbuf_get_rowstride(icon);
        const guchar* pixels = gdk_pixbuf_get_pixels(icon);
        std::vector<guchar> argb;
        // The cast comes first so that the product is computed in size_t and not in int. A 22 by
        // 22 icon needs 22 * 22 * 4 = 1936 bytes.
        argb.reserve(static_cast<std::size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Rows are found by the stride, not by width * 4, since a pixbuf may pad the end
                // of a row.
                const guchar* p = pixels + y * stride + x * 4;
                // GdkPixbuf stores R, G, B, A; the alpha byte moves to the front. Half-transparent
                // red, 255 0 0 128, becomes 128 255 0 0. Writing single bytes in this order gives
                // the same result on any machine's endianness.
                argb.insert(argb.end(), {p[3], p[0], p[1], p[2]});
            }
        }
        // The array copies the bytes, so argb may go at the end of this block.
        GVariant* bytes =
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&images, "(ii@ay)", width, height, bytes);
    }
    return g_variant_builder_end(&images);
}

// Properties of one menu entry, shared by GetLayout and GetGroupProperties so that both describe
// an entry alike. The result is a floating reference, which the container it is put into takes
// over.
GVariant* entry_properties(const std::string& label) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "label", g_variant_new_string(label.c_str()));
    g_variant_builder_add(&properties, "{sv}", "enabled", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&properties, "{sv}", "visible", g_variant_new_boolean(TRUE));
    return g_variant_builder_end(&properties);
}

}  // namespace

// True when some process owns the watcher's bus name at this moment. It blocks the caller for up
// to 500 ms on the call, and no session bus, a time-out or an error all read as false.
bool has_status_notifier_host() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kWatcher), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 500, nullptr, nullptr);
    g_object_unref(bus);
    if (reply == nullptr) return false;
    // g_variant_get writes a gboolean, which is an int, so a C++ bool would be too small to
    // receive it.
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

// The icon is a plain pointer, so moving the spec takes no reference of its own. The one added
// here keeps the picture alive for later property reads and is given back in the destructor.
StatusNotifierItem::StatusNotifierItem(StatusNotifierSpec spec) : spec_(std::move(spec)) {
    if (spec_.icon != nullptr) g_object_ref(spec_.icon);
}

StatusNotifierItem::~StatusNotifierItem() {
    // The watch and both registrations hold a bare pointer to this object, so they end before any
    // member goes. The checks for zero and null matter because publish() may have stopped at any
    // step, and the destructor then cleans up only what was made.
    if (owner_ != 0) g_bus_unwatch_name(owner_);
    if (bus_ != nullptr) {
        if (item_object_ != 0) g_dbus_connection_unregister_object(bus_, item_object_);
        if (menu_object_ != 0) g_dbus_connection_unregister_object(bus_, menu_object_);
        // Answers go out from GDBus's own thread; one given just before the program ends (to
        // the menu's quit entry) would otherwise be lost, and the panel see its call fail.
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
    if (spec_.icon != nullptr) g_object_unref(spec_.icon);
}

std::expected<std::unique_ptr<StatusNotifierItem>, std::string> StatusNotifierItem::create(
    StatusNotifierSpec spec) {
    // The object lives on the heap because its address is handed to GDBus as callback data and
    // must not change. When publish() fails, the unique_ptr destroys the half-published item on
    // return.
    std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem(std::move(spec)));
    if (auto published = item->publish(); !published) {
        return std::unexpected(published.error());
    }
    return item;
}

std::expected<void, std::string> StatusNotifierItem::publish() {
    GError* error = nullptr;
    // Turns the current GError into the result and frees it. The fixed text covers a failure that
    // left no error set.
    const auto failed = [&error]() -> std::unexpected<std::string> {
        std::string message = error != nullptr ? error->message : "D-Bus";
        g_clear_error(&error);
        return std::unexpected(message);
    };
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus_ == nullptr) return failed();

    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaces, &error);
    if (node == nullptr) return failed();
    static const GDBusInterfaceVTable vtable = {
        &StatusNotifierItem::on_method, &StatusNotifierItem::on_property, nullptr, {}};
    // Both objects are registered before the watcher hears of the item, so a panel that reads the
    // properties at once finds them there. Callbacks arrive on the main context that was the
    // thread default during this call.
    item_object_ = g_dbus_connection_register_object(bus_, kItemPath, node->interfaces[0], &vtable,
                                                     this, nullptr, &error);
    if (item_object_ != 0) {
        menu_object_ = g_dbus_connection_register_object(bus_, kMenuPath, node->interfaces[1],
                                                         &vtable, this, nullptr, &error);
    }
    // A registration keeps its own reference to its interface description, so the parsed tree can
    // be released here whether or not both registrations worked.
    g_dbus_node_info_unref(node);
    if (item_object_ == 0 || menu_object_ == 0) return failed();

    // The well-known name the protocol asks for, then the registration with the watcher, made
    // again whenever a (restarted) watcher appears.
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
    // The process id keeps names of different processes apart: process 4242 asks for
    // "org.kde.StatusNotifierItem-4242-1". The call blocks for up to one second, and a failed call
    // fails the whole publish.
    GVariant* named = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", bus_name_.c_str(), 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
    if (named == nullptr) return failed();
    g_variant_unref(named);
    // The callback also fires for a watcher that is already running, once the main loop gets to
    // it, so no separate first registration is needed.
    owner_ = g_bus_watch_name_on_connection(
        bus_, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection* bus, const gchar* name, const gchar*, gpointer data) {
            auto* self = static_cast<StatusNotifierItem*>(data);
            // Sent without waiting and without a reply callback, so a refused registration is not
            // reported anywhere and create() has already succeeded by then.
            g_dbus_connection_call(bus, name, "/StatusNotifierWatcher", kWatcher,
                                   "RegisterStatusNotifierItem",
                                   g_variant_new("(s)", self->bus_name_.c_str()), nullptr,
                                   G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr, nullptr);
        },
        nullptr, this, nullptr);
    return {};
}

// Answers one property of the item object as a floating value that GDBus takes over. Title and the
// tooltip's heading both come from spec_.tooltip. Three declared properties reach the last line:
// IconName, OverlayIconName and AttentionIconName.
GVariant* StatusNotifierItem::item_property(const std::string& name) const {
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(spec_.id.c_str());
    if (name == "Title") return g_variant_new_string(spec_.tooltip.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return icon_pixmaps(spec_.icon);
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);  // a click is Activate
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    if (name == "ToolTip") {
        return g_variant_new("(s@a(iiay)ss)", "", icon_pixmaps(nullptr), spec_.tooltip.c_str(), "");
    }
    return g_variant_new_string("");  // the icon names: the picture is sent instead
}

// Builds the whole reply to GetLayout: the revision, then root 0 with the two entries as children,
// each with an empty child list of its own. g_variant_new ends both builders, so they need no
// clearing here.
GVariant* StatusNotifierItem::menu_layout() const {
    GVariantBuilder root;
    g_variant_builder_init(&root, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&root, "{sv}", "children-display", g_variant_new_string("submenu"));
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    for (const auto& [id, label] :
         {std::pair{kToggleEntry, &spec_.toggle_label}, {kQuitEntry, &spec_.quit_label}}) {
        // An empty array has no element to take its type from, so the type is given explicitly.
        GVariant* none = g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0);
        g_variant_builder_add(&children, "v",
                              g_variant_new("(i@a{sv}@av)", id, entry_properties(*label), none));
    }
    return g_variant_new("(u(ia{sv}av))", menu_revision_, 0, &root, &children);
}

// The labels and the revision change before the signal goes out, so a panel that answers it with
// GetLayout gets the new texts. If the revision was 4, the signal carries (5, 0), where 0 is the
// root and so means the whole menu. The revision rises even without a bus, which keeps it in step
// with the labels.
void StatusNotifierItem::set_labels(std::string toggle_label, std::string quit_label) {
    spec_.toggle_label = std::move(toggle_label);
    spec_.quit_label = std::move(quit_label);
    ++menu_revision_;
    if (bus_ == nullptr) return;
    g_dbus_connection_emit_signal(bus_, nullptr, kMenuPath, "com.canonical.dbusmenu",
                                  "LayoutUpdated", g_variant_new("(ui)", menu_revision_, 0),
                                  nullptr);
}

// Serves both objects, told apart by the interface name. GDBus passes on only properties declared
// in kInterfaces, so the last return of the menu branch is reached by IconThemePath alone.
GVariant* StatusNotifierItem::on_property(GDBusConnection*, const gchar*, const gchar*,
                                          const gchar* interface, const gchar* property, GError**,
                                          gpointer data) {
    const auto* self = static_cast<const StatusNotifierItem*>(data);
    const std::string name = property;
    if (std::string_view(interface) == "com.canonical.dbusmenu") {
        if (name == "Version") return g_variant_new_uint32(3);
        if (name == "TextDirection") return g_variant_new_string("ltr");
        if (name == "Status") return g_variant_new_string("normal");
        return g_variant_new_strv(nullptr, 0);  // IconThemePath
    }
    return self->item_property(name);
}

// Handles calls to both objects. Each path must answer the invocation exactly once, because
// answering gives up the reference passed in here. Where a call can start an action, the answer
// goes first.
void StatusNotifierItem::on_method(GDBusConnection*, const gchar*, const gchar*,
                                   const gchar* interface, const gchar* method,
                                   GVariant* parameters, GDBusMethodInvocation* invocation,
                                   gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    const std::string name = method;
    // Calling an empty std::function throws, and an exception must not travel through GLib's C
    // code, so an action that was not set is skipped.
    const auto run = [](const std::function<void()>& action) {
        if (action) action();
    };
    // An id that belongs to neither entry, such as the root's 0, does nothing.
    const auto choose = [&](gint32 id) {
        if (id == kToggleEntry) run(self->spec_.toggle);
        if (id == kQuitEntry) run(self->spec_.quit);
    };
    if (std::string_view(interface) == "org.kde.StatusNotifierItem") {
        // No method of this interface has an output, so one empty answer fits them all.
        // ContextMenu and Scroll are acknowledged and have no further effect.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // After the answer: quitting or showing the window may take a moment.
        if (name == "Activate" || name == "SecondaryActivate") run(self->spec_.toggle);
        return;
    }
    if (name == "GetLayout") {
        return g_dbus_method_invocation_return_value(invocation, self->menu_layout());
    }
    if (name == "Event") {
        gint32 id = 0;
        const gchar* event = nullptr;
        g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // Panels also send events such as "hovered" or "opened"; these are answered but start
        // nothing.
        if (std::string_view(event) == "clicked") choose(id);
        return;
    }
    if (name == "EventGroup") {
        GVariantIter* events = nullptr;
        g_variant_get(parameters, "(a(isvu))", &events);
        // Clicks are collected first and run only after the answer is sent. With "hovered" on 2
        // and "clicked" on 1, chosen holds just 1 and only the toggle action runs.
        std::vector<gint32> chosen;
        gint32 id = 0;
        const gchar* event = nullptr;
        while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
            if (std::string_view(event) == "clicked") chosen.push_back(id);
        }
        g_variant_iter_free(events);
        g_dbus_method_invocation_return_value(
            invocation,
            g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
        for (const gint32 each : chosen)
            choose(each);
        return;
    }
    if (name == "GetGroupProperties") {
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("a(ia{sv})"));
        for (const auto& [id, label] : {std::pair{kToggleEntry, &self->spec_.toggle_label},
                                        {kQuitEntry, &self->spec_.quit_label}}) {
            g_variant_builder_add(&items, "(i@a{sv})", id, entry_properties(*label));
        }
        return g_dbus_method_invocation_return_value(invocation,
                                                     g_variant_new("(a(ia{sv}))", &items));
    }
    // FALSE tells the panel that its layout is still current: label changes are announced by
    // set_labels when they happen, not when the menu opens. The group form below says the same
    // with an empty list.
    if (name == "AboutToShow") {
        return g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    }
    if (name == "AboutToShowGroup") {
        GVariant* none = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
        GVariant* no_errors = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
        return g_dbus_method_invocation_return_value(invocation,
                                                     g_variant_new("(@ai@ai)", none, no_errors));
    }
    // Any menu method without a branch above still gets an answer here, so the caller sees an
    // error at once and does not wait for a time-out.
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "%s", method);
}

}  // namespace nimbrel::linux_desktop
