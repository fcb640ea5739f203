/*
 * Keeps one Content record behind a mutex and answers clipboard calls from it. The public readers
 * share the read template and the public writers share write, so the counting, the busy state and
 * the one-time hooks are handled in one place for each direction. A write replaces the whole
 * record, so formats it does not set become absent. changes_ goes up at each replacement,
 * whichever side made it.
 */
#include "memory/memory_clipboard.h"

#include "store/classify.h"

namespace nimbrel {

// Raises changes_ but not writes_, so a test can tell foreign content from the program's own
// writes.
void MemoryClipboard::put_from_other_program(Content content) {
    const std::lock_guard lock(mutex_);
    content_ = std::move(content);
    ++changes_;
}

void MemoryClipboard::set_busy(bool busy) {
    const std::lock_guard lock(mutex_);
    busy_ = busy;
}

void MemoryClipboard::fail_next_write(std::string error) {
    const std::lock_guard lock(mutex_);
    next_write_error_ = std::move(error);
}

void MemoryClipboard::replace_on_next_read(Content content) {
    const std::lock_guard lock(mutex_);
    next_read_replacement_ = std::move(content);
}

MemoryClipboard::Content MemoryClipboard::content() const {
    const std::lock_guard lock(mutex_);
    return content_;
}

std::uint64_t MemoryClipboard::reads() const {
    const std::lock_guard lock(mutex_);
    return reads_;
}

std::uint64_t MemoryClipboard::writes() const {
    const std::lock_guard lock(mutex_);
    return writes_;
}

// The member pointer picks the format, so one body serves them all. An error means the clipboard
// could not be read; success with an empty optional means the format is absent.
template <typename T>
ClipboardAccess::Read<T> MemoryClipboard::read(const std::optional<T> Content::*slot) {
    const std::lock_guard lock(mutex_);
    ++reads_;
    // Checked before the replacement, which therefore waits for the first read that gets through.
    if (busy_) return std::unexpected(std::string(kBusy));
    if (next_read_replacement_) {
        content_ = std::move(*next_read_replacement_);
        // Moving out of an optional leaves it engaged; without the reset the next read would
        // replace the content again.
        next_read_replacement_.reset();
        ++changes_;
    }
    return content_.*slot;
}

ClipboardAccess::Read<std::string> MemoryClipboard::read_text() {
    auto text = read(&Content::text);
    if (text && *text) {
        // The system's text ends at its first NUL.
        const std::size_t nul = (*text)->find('\0');
        // Cuts only the returned copy: a text of five characters with a NUL at index 2 comes back
        // as its first two, while content_ keeps all five.
        if (nul != std::string::npos) (*text)->resize(nul);
    }
    return text;
}

ClipboardAccess::Read<RgbaImage> MemoryClipboard::read_image() {
    return read(&Content::image);
}

ClipboardAccess::Read<std::string> MemoryClipboard::read_html_fragment() {
    return read(&Content::html);
}

ClipboardAccess::Read<std::vector<std::string>> MemoryClipboard::read_file_list() {
    auto files = read(&Content::files);
    // Empty paths are dropped, so three entries with an empty one in the middle come back as two.
    // A list of nothing but empty paths becomes an empty list, not an absent one.
    if (files && *files) std::erase((**files), std::string());
    return files;
}

std::expected<void, std::string> MemoryClipboard::write(Content content) {
    const std::lock_guard lock(mutex_);
    // A busy refusal leaves the content, the counters and a pending write error as they were.
    if (busy_) return std::unexpected(std::string(kBusy));
    if (next_write_error_) {
        std::string error = std::move(*next_write_error_);
        next_write_error_.reset();
        content_ = {};  // a failed write may leave the clipboard emptied
        // The emptying is a change other programs could see, so it counts here though writes_
        // stays put.
        ++changes_;
        return std::unexpected(std::move(error));
    }
    content_ = std::move(content);
    ++changes_;
    ++writes_;
    return {};
}

std::expected<void, std::string> MemoryClipboard::write_text(std::string_view text) {
    Content content;
    content.text = std::string(text);
    return write(std::move(content));
}

std::expected<void, std::string> MemoryClipboard::write_html(std::string_view text,
                                                             std::string_view html) {
    Content content;
    content.text = std::string(text);
    content.html = std::string(html);
    return write(std::move(content));
}

std::expected<void, std::string> MemoryClipboard::write_image(const RgbaImage& image) {
    Content content;
    content.image = image;
    return write(std::move(content));
}

std::expected<void, std::string> MemoryClipboard::write_file_list(
    std::span<const std::string> paths) {
    // Offered as text too, one path a line, as the desktop clipboards do for programs that
    // only paste text.
    Content content;
    content.files = std::vector<std::string>(paths.begin(), paths.end());
    content.text = join_file_list(paths);
    return write(std::move(content));
}

std::optional<std::uint64_t> MemoryClipboard::change_count() {
    // The flag is const, so it needs no lock. No value means there is no counter, which differs
    // from a count of 0.
    if (!has_change_counter_) return std::nullopt;
    const std::lock_guard lock(mutex_);
    return changes_;
}

// Answers even while busy, adds nothing to reads_ and leaves a pending replacement in place, so
// the content can still change between this check and the read that follows.
std::expected<bool, std::string> MemoryClipboard::is_marked_sensitive() {
    const std::lock_guard lock(mutex_);
    return content_.sensitive;
}

}  // namespace nimbrel
