// "Another program" for the desktop tests: puts content on the X clipboard under several
// targets at once, which xclip cannot do, and serves it until it loses the clipboard or is
// terminated. Usage: nimbrel_clip_offer TARGET=FILE [TARGET=FILE ...]; prints "ready".
#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Offer {
    std::string target;
    std::string bytes;
};

std::vector<Offer> offers;

void serve(GtkClipboard*, GtkSelectionData* selection, guint index, gpointer) {
    const Offer& offer = offers.at(index);
    gtk_selection_data_set(selection, gdk_atom_intern(offer.target.c_str(), FALSE), 8,
                           reinterpret_cast<const guchar*>(offer.bytes.data()),
                           static_cast<gint>(offer.bytes.size()));
}

void lost(GtkClipboard*, gpointer) {
    gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    std::vector<GtkTargetEntry> targets;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const std::size_t split = argument.find('=');
        if (split == std::string::npos) {
            std::fprintf(stderr, "usage: %s TARGET=FILE...\n", argv[0]);
            return 2;
        }
        std::ifstream file(argument.substr(split + 1), std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "cannot read %s\n", argument.c_str() + split + 1);
            return 2;
        }
        offers.push_back(
            {argument.substr(0, split), std::string(std::istreambuf_iterator<char>(file), {})});
    }
    for (std::size_t i = 0; i < offers.size(); ++i) {
        targets.push_back({offers[i].target.data(), 0, static_cast<guint>(i)});
    }
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!gtk_clipboard_set_with_data(clipboard, targets.data(), static_cast<guint>(targets.size()),
                                     &serve, &lost, nullptr)) {
        std::fputs("cannot own the clipboard\n", stderr);
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    gtk_main();
    return 0;
}
