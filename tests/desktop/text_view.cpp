// A GTK window with a text view, for the desktop tests to paste into as into any GTK program.
// It prints "ready <window id>" once shown with the focus in the text view, then
// "text <content>" (newlines written as \n) after every change.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace {

void print_text(GtkTextBuffer* buffer, gpointer) {
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string line = "text ";
    for (const char* c = text; *c != '\0'; ++c)
        line += *c == '\n' ? std::string("\\n") : std::string(1, *c);
    g_free(text);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

gboolean announce(GtkWidget* window, GdkEvent*, gpointer) {
    std::printf("ready %lu\n", GDK_WINDOW_XID(gtk_widget_get_window(window)));
    std::fflush(stdout);
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    gdk_set_allowed_backends("x11");
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argc > 1 ? argv[1] : "text view");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 200);
    GtkWidget* view = gtk_text_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "changed",
                     G_CALLBACK(print_text), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(announce), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
    gtk_main();
    return 0;
}
