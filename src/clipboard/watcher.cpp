#include "clipboard/watcher.h"

#include <system_error>
#include <thread>
#include <variant>

#include "common/unicode.h"
#include "platform/thread_name.h"
#include "store/classify.h"

namespace nimbrel {
namespace {

// What one cycle decided to hand to the store.
struct TextCapture {
    std::string text;
    std::optional<std::string> html;
};
using Capture = std::variant<std::monostate, RgbaImage, TextCapture, std::vector<std::string>>;

// A read's content; a failed read counts as absent, and marks the cycle as unsettled.
template <typename T>
std::optional<T> content_of(ClipboardAccess::Read<T> read, bool& settled) {
    if (!read) {
        settled = false;
        return std::nullopt;
    }
    return std::move(*read);
}

std::optional<std::string> non_blank(std::optional<std::string> text) {
    if (text && is_blank(*text)) return std::nullopt;
    return text;
}

std::string image_hash(const RgbaImage& image) {
    return hash_image(image.width, image.height, image.pixels);
}

}  // namespace

void prime(ClipboardAccess& clipboard, WatcherMemory& memory) {
    if (clipboard.is_marked_sensitive()) return;
    bool settled = true;
    auto locked = memory.lock();
    WatcherMemory::Slots& slots = locked.slots();
    if (auto text = non_blank(content_of(clipboard.read_text(), settled))) {
        slots.last_text_hash = hash_content(*text);
    } else if (auto image = content_of(clipboard.read_image(), settled)) {
        slots.last_image_hash = image_hash(*image);
    } else if (auto files = content_of(clipboard.read_file_list(), settled);
               files && !files->empty()) {
        slots.last_files_hash = hash_content(join_file_list(*files));
    }
}

void ClipboardWatcher::run_cycle() {
    const std::optional<std::uint64_t> count = clipboard_.change_count();
    if (count && count == last_settled_count_) return;

    bool settled = true;
    Capture capture;
    {
        // The reads and comparisons happen under the memory's lock, so that a fingerprint
        // the program stores just before its own write is always seen here.
        auto locked = memory_.lock();
        WatcherMemory::Slots& slots = locked.slots();
        if (!clipboard_.is_marked_sensitive()) {
            auto text = non_blank(content_of(clipboard_.read_text(), settled));
            auto image = content_of(clipboard_.read_image(), settled);
            if (image) {
                std::string fingerprint = image_hash(*image);
                const bool changed = slots.last_image_hash != fingerprint;
                slots.last_image_hash = std::move(fingerprint);
                // A text offered with the picture is remembered, not captured.
                if (text) slots.last_text_hash = hash_content(*text);
                if (changed) capture = std::move(*image);
            } else if (text) {
                std::string fingerprint = hash_content(*text);
                if (slots.last_text_hash != fingerprint) {
                    slots.last_text_hash = std::move(fingerprint);
                    auto html = content_of(clipboard_.read_html_fragment(), settled);
                    if (html && html->empty()) html.reset();
                    capture = TextCapture{std::move(*text), std::move(html)};
                }
            } else if (auto files = content_of(clipboard_.read_file_list(), settled);
                       files && !files->empty()) {
                std::string fingerprint = hash_content(join_file_list(*files));
                if (slots.last_files_hash != fingerprint) {
                    slots.last_files_hash = std::move(fingerprint);
                    capture = std::move(*files);
                }
            }
        }
    }
    if (settled) last_settled_count_ = count;

    // The store is called without the memory's lock; a failed capture is not retried, since
    // its fingerprint is already remembered.
    if (auto* image = std::get_if<RgbaImage>(&capture)) {
        if (store_.add_image(image->width, image->height, image->pixels)) {
            captured_("image");
        }
    } else if (auto* text = std::get_if<TextCapture>(&capture)) {
        const auto html = text->html ? std::optional<std::string_view>(*text->html) : std::nullopt;
        if (auto kind = store_.add_text(text->text, html)) captured_(*kind);
    } else if (auto* files = std::get_if<std::vector<std::string>>(&capture)) {
        if (store_.add_file_list(*files)) captured_("file");
    }
}

void ClipboardWatcher::run_forever() {
    for (;;) {
        std::this_thread::sleep_for(kWatchInterval);
        run_cycle();
    }
}

std::expected<void, std::string> start_watcher(ClipboardAccess& clipboard, WatcherMemory& memory,
                                               HistoryStore& store, CaptureSink captured) {
    try {
        std::thread([&clipboard, &memory, &store, captured = std::move(captured)]() mutable {
            name_this_thread("clipboard-watcher");
            ClipboardWatcher(clipboard, memory, store, std::move(captured)).run_forever();
        }).detach();
    } catch (const std::system_error&) {
        return std::unexpected(std::string("无法启动剪贴板监听线程"));
    }
    return {};
}

}  // namespace nimbrel
