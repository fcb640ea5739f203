#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/png_codec.h"

namespace nimbrel {

// The error for content that was offered but could not be read, `what` naming it ("text").
inline std::string clipboard_unreadable(std::string_view what) {
    return "the clipboard's " + std::string(what) + " could not be read";
}

// The system clipboard as the program needs it. Every call opens the clipboard, does its
// work and closes it again; reads retry while another program holds the clipboard (six
// attempts, 5 ms apart) before they fail. A read answers nothing when the clipboard simply
// holds no such content, and an error when it could not look (busy, unreadable data).
// Errors are texts fit to show the user.
class ClipboardAccess {
  public:
    virtual ~ClipboardAccess() = default;

    template <typename T>
    using Read = std::expected<std::optional<T>, std::string>;

    // Plain text as UTF-8, cut at the first NUL.
    virtual Read<std::string> read_text() = 0;
    // The picture as 8-bit RGBA, rows from the top.
    virtual Read<RgbaImage> read_image() = 0;
    // The HTML fragment offered with the text.
    virtual Read<std::string> read_html_fragment() = 0;
    // The copied files' paths, in clipboard order; empty paths are left out.
    virtual Read<std::vector<std::string>> read_file_list() = 0;

    // Each write replaces everything on the clipboard.
    virtual std::expected<void, std::string> write_text(std::string_view text) = 0;
    virtual std::expected<void, std::string> write_html(std::string_view text,
                                                        std::string_view html) = 0;
    virtual std::expected<void, std::string> write_image(const RgbaImage& image) = 0;
    virtual std::expected<void, std::string> write_file_list(
        std::span<const std::string> paths) = 0;

    // A number that changes whenever the clipboard's content changes, where the system
    // keeps one; nothing where it does not.
    virtual std::optional<std::uint64_t> change_count() = 0;

    // True when the content's owner asked that it not be recorded (password managers do). An
    // error when that cannot be told now (the owner did not answer in time, the clipboard is
    // busy): the content is then not recorded, and is looked at again.
    virtual std::expected<bool, std::string> is_marked_sensitive() = 0;

    // True where the system sends news of each change, so that wait_for_change wakes at
    // once; false where it can only wait out its time and a watcher has to look regularly.
    virtual bool reports_changes() { return false; }

    // Returns once the change count differs from `seen`, or after `longest` at the latest
    // (at once when it already differs); where the system sends no news, after `longest`.
    virtual void wait_for_change(std::uint64_t seen, std::chrono::milliseconds longest) {
        (void)seen;
        std::this_thread::sleep_for(longest);
    }
};

}  // namespace nimbrel
