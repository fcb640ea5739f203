#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "linux/picture_loader.h"
#include "linux/x11_selection_owner.h"
#include "linux/x11_selection_reader.h"
#include "platform/clipboard_access.h"

namespace nimbrel::linux_desktop {

// The CLIPBOARD selection. Writes go through an owner with its own X connection and thread (see
// X11SelectionOwner), which answers other programs' requests however busy the main loop is;
// reads go through a reader with its own X connection (see
// X11SelectionReader), which caps every transfer and gives up on an owner that stays silent
// for kSilenceLimit, so that no other program can make the watcher wait long or grow without
// bound. Its methods may be called from any thread.
//
// A write can collide with another program's claim made at the same moment, which makes the
// server ignore this one: that is tried again, six attempts 5 ms apart.
class X11ClipboardAccess final : public ClipboardAccess {
  public:
    // On `display_name` (empty: $DISPLAY), with connections of its own.
    explicit X11ClipboardAccess(const std::string& display_name);
    ~X11ClipboardAccess() override;
    X11ClipboardAccess(const X11ClipboardAccess&) = delete;
    X11ClipboardAccess& operator=(const X11ClipboardAccess&) = delete;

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
    // writes included, up to the moment of the call; nothing on a display without that
    // report.
    std::optional<std::uint64_t> change_count() override;

    // True when the owner offers "x-kde-passwordManagerHint", and when the offer cannot be
    // looked at (a missed capture is better than a recorded password).
    std::expected<bool, std::string> is_marked_sensitive() override;

    // The owner changes that X reports (XFixes) wake a waiting watcher at once.
    bool reports_changes() override;
    void wait_for_change(std::uint64_t seen, std::chrono::milliseconds longest) override;

    // Gives the primary selection the text of the program's last write (a file list as its
    // paths), for the terminals that paste it; nothing after a picture. Called just before the
    // paste keystroke, right after the write.
    void offer_last_write_as_primary();

    // How long an owner may stay silent during a transfer before the read is given up.
    static constexpr std::chrono::milliseconds kSilenceLimit{1500};

  private:
    // What the current owner offers, as far as this program reads it.
    struct Offered {
        std::string text_target;  // the best text form offered; empty: none
        bool html = false;
        bool png = false;
        std::string other_image;  // the first other picture form the image loaders read
        bool gnome_files = false;
        bool uri_list = false;
        bool password_hint = false;
    };

    // The owner's targets: nothing offered when the selection has no owner, an error when the
    // owner did not answer. Kept until the selection changes hands.
    std::expected<Offered, std::string> offered();
    // One target's body: nothing when it is larger than `max_bytes` (it is not taken), an
    // error when the owner refused or failed to deliver it.
    Read<std::string> contents(const std::string& target, std::size_t max_bytes,
                               std::string_view what);
    // Makes the program the selection's owner, answering from `offer` and, when the write has
    // a text, from that text's forms until replaced.
    std::expected<void, std::string> place(X11SelectionOwner::Offer offer,
                                           std::optional<std::string_view> text);

    std::mutex last_written_mutex_;
    // The text forms of the program's last write, for the primary selection; empty after a
    // picture. Guarded by last_written_mutex_.
    X11SelectionOwner::Offer last_text_forms_;
    std::unique_ptr<X11SelectionReader> reader_;  // null when its connection failed
    std::unique_ptr<X11SelectionOwner> owner_;    // null when its connection failed
    std::string owner_error_;                     // why, then
    std::vector<std::string> loadable_images_;    // the MIME types the image loaders read
    PictureDecoder decoder_;
    std::mutex offered_mutex_;
    // The targets and the owner-change count they were answered for.
    std::optional<std::pair<std::uint64_t, Offered>> offered_cache_;
};

}  // namespace nimbrel::linux_desktop
