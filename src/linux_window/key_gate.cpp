#include "linux_window/key_gate.h"

namespace nimbrel::linux_desktop {
namespace {

// Long enough for a page loaded afresh on a busy machine; a page that never answers still
// gets its keys.
constexpr guint kLongestWaitMs = 10000;

}  // namespace

KeyGate::KeyGate(GtkWindow* window) : window_(window) {
    // Connected handlers run before the window's own, which hands keys to the focused view.
    g_signal_connect(window_, "key-press-event", G_CALLBACK(&KeyGate::on_key), this);
    g_signal_connect(window_, "key-release-event", G_CALLBACK(&KeyGate::on_key), this);
}

KeyGate::~KeyGate() {
    g_signal_handlers_disconnect_by_data(window_, this);
    stop_bound();
    if (replay_ != 0) g_source_remove(replay_);
    drop();
}

void KeyGate::close() {
    closed_ = true;
    stop_bound();
    if (replay_ != 0) {  // a show right after a hide: the keys wait for this showing's list
        g_source_remove(replay_);
        replay_ = 0;
    }
    bound_ = g_timeout_add(kLongestWaitMs, &KeyGate::on_bound, this);
}

void KeyGate::open() {
    stop_bound();
    // Handed on from the main loop rather than from inside the page's message: the web view
    // takes keys in its own turn. Keys that come meanwhile still wait behind the held ones.
    if (closed_ && replay_ == 0) replay_ = g_idle_add(&KeyGate::on_replay, this);
}

gboolean KeyGate::on_replay(gpointer self) {
    auto* gate = static_cast<KeyGate*>(self);
    gate->replay_ = 0;
    gate->closed_ = false;
    // Taken first: handing a key on may run the main loop, and with it this gate again.
    std::vector<GdkEvent*> keys;
    keys.swap(gate->held_);
    for (GdkEvent* key : keys) {
        gtk_main_do_event(key);
        gdk_event_free(key);
    }
    return G_SOURCE_REMOVE;
}

void KeyGate::drop() {
    closed_ = false;
    stop_bound();
    if (replay_ != 0) {
        g_source_remove(replay_);
        replay_ = 0;
    }
    for (GdkEvent* key : held_)
        gdk_event_free(key);
    held_.clear();
}

gboolean KeyGate::on_key(GtkWidget*, GdkEvent* event, gpointer self) {
    auto* gate = static_cast<KeyGate*>(self);
    if (!gate->closed_) return FALSE;
    gate->held_.push_back(gdk_event_copy(event));
    return TRUE;
}

gboolean KeyGate::on_bound(gpointer self) {
    auto* gate = static_cast<KeyGate*>(self);
    gate->bound_ = 0;
    gate->open();
    return G_SOURCE_REMOVE;
}

void KeyGate::stop_bound() {
    if (bound_ == 0) return;
    g_source_remove(bound_);
    bound_ = 0;
}

}  // namespace nimbrel::linux_desktop
