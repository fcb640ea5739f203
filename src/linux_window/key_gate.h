#pragma once

#include <gtk/gtk.h>

#include <vector>

namespace nimbrel::linux_desktop {

// Holds the keys typed into a window that has just been shown until its page has the list of
// this showing in place, then hands them on in order. Without it the keys of a quick "Alt+V,
// Down, Enter" reach a page that is still loading or still shows the last showing's list,
// and the first key after a show can be lost on its way to the web process. A page that never
// says it is ready gets the keys after a bound. Main thread only.
class KeyGate {
  public:
    explicit KeyGate(GtkWindow* window);
    ~KeyGate();
    KeyGate(const KeyGate&) = delete;
    KeyGate& operator=(const KeyGate&) = delete;

    // The window was shown: keys wait from now on.
    void close();
    // The page is ready: the keys held go on to the window, and later ones pass at once.
    void open();
    // The window was hidden: keys typed for it are of no use any more.
    void drop();

  private:
    static gboolean on_key(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_bound(gpointer self);
    static gboolean on_replay(gpointer self);
    void stop_bound();

    GtkWindow* window_;
    bool closed_ = false;
    std::vector<GdkEvent*> held_;
    guint bound_ = 0;
    guint replay_ = 0;  // the idle source that hands the held keys on
};

}  // namespace nimbrel::linux_desktop
