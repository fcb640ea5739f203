#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clipboard_access.h"

namespace nimbrel::linux_desktop {

// The CLIPBOARD selection through GTK. Its methods may be called from any thread: the GTK
// calls run on the main loop, and a caller off the main loop waits there for the answer while
// the loop goes on serving the window (on the main loop's own thread, or before the loop
// runs, the caller turns the loop itself until the answer is in).
//
// X has no clipboard that a program holds open. A read asks the current owner once; an owner
// that does not answer is given up by GTK itself (after about 30 s without progress), which
// fails that read. A write can collide with another program's claim made at the same moment,
// which makes the server ignore this one: that is tried again, six attempts 5 ms apart.
class GtkClipboardAccess final : public ClipboardAccess {
  public:
    // On the main loop's thread, after gtk_init.
    GtkClipboardAccess();
    ~GtkClipboardAccess() override;
    GtkClipboardAccess(const GtkClipboardAccess&) = delete;
    GtkClipboardAccess& operator=(const GtkClipboardAccess&) = delete;

    Read<std::string> read_text() override;
    Read<RgbaImage> read_image() override;
    Read<std::string> read_html_fragment() override;
    Read<std::vector<std::string>> read_file_list() override;
    std::expected<void, std::string> write_text(std::string_view text) override;
    std::expected<void, std::string> write_html(std::string_view text,
                                                std::string_view html) override;
    std::expected<void, std::string> write_image(const RgbaImage& image) override;
    std::expected<void, std::string> write_file_list(std::span<const std::string> paths) override;

    // Counts the selection's changes of owner as X reports them (XFixes), the program's own
    // writes included; nothing on a display without that report.
    std::optional<std::uint64_t> change_count() override;

    // True when the owner offers "x-kde-passwordManagerHint", and when the offer cannot be
    // looked at (a missed capture is better than a recorded password).
    bool is_marked_sensitive() override;

    // Gives the primary selection the text of the program's last write (a file list as its
    // paths), for the terminals that paste it; nothing after a picture. Called just before the
    // paste keystroke, right after the write.
    void offer_last_write_as_primary();

  private:
    // What the current owner offers, as far as this program reads it.
    struct Offered {
        bool text = false;  // any text form GTK converts
        bool utf8_string = false;
        bool utf8_plain = false;  // text/plain;charset=utf-8
        bool html = false;
        bool png = false;
        // The first other picture form that the image loaders read, and its MIME type.
        GdkAtom other_image = nullptr;
        std::string other_image_type;
        bool gnome_files = false;
        bool uri_list = false;
        bool password_hint = false;
    };
    struct Atoms {
        GdkAtom clipboard, utf8_string, utf8_plain, html, png, gnome_files, uri_list, password_hint;
    };
    // What one write places: the targets and the bodies they are answered from.
    struct Offer;

    // The owner's targets: nothing offered when the selection has no owner, an error when the
    // owner did not answer. Kept until the selection changes hands.
    std::expected<Offered, std::string> offered();
    // One target's body; nothing when the owner refused or failed to deliver it.
    std::optional<std::string> contents(GdkAtom target);
    // Makes the program the selection's owner, answering from `offer` until replaced.
    std::expected<void, std::string> place(std::unique_ptr<Offer> offer);

    GtkClipboard* clipboard_ = nullptr;  // owned by GTK for the display's lifetime
    GtkClipboard* primary_ = nullptr;
    // Main loop thread only: the text of the program's own last write.
    std::optional<std::string> last_written_text_;
    Atoms atoms_{};
    GtkTargetList* loadable_images_ = nullptr;  // the picture forms the image loaders read
    gulong owner_change_handler_ = 0;
    bool counts_changes_ = false;
    std::atomic<std::uint64_t> changes_{0};
    // Main loop thread only: the targets and the change count they were answered for.
    std::optional<std::pair<std::uint64_t, Offered>> offered_cache_;
};

}  // namespace nimbrel::linux_desktop
