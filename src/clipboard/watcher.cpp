#include "clipboard/watcher.h"

#include <system_error>
#include <thread>
#include <variant>

#include "common/input_limits.h"
#include "common/unicode.h"
#include "platform/thread_name.h"
#include "store/classify.h"

namespace nimbrel {
namespace {

// A read's content; a failed read counts as absent, and marks the cycle as unsettled.
template <typename T>
std::optional<T> content_of(ClipboardAccess::Read<T> read, bool& settled) {
    if (!read) {
        settled = false;
        return std::nullopt;
    }
    return std::move(*read);
}

// A text worth recording: not blank, and not beyond what the program keeps.
std::optional<std::string> recordable(std::optional<std::string> text) {
    if (text && (is_blank(*text) || text->size() > kMaxTextBytes)) return std::nullopt;
    return text;
}

std::string image_hash(const RgbaImage& image) {
    return hash_image(image.width, image.height, image.pixels);
}

}  // namespace

void prime(ClipboardAccess& clipboard, WatcherMemory& memory) {
    if (clipboard.is_marked_sensitive().value_or(true)) return;
    bool settled = true;
    const WatcherMemory::Start start = memory.start_look();
    WatcherMemory::Slots slots = start.slots;
    if (auto text = recordable(content_of(clipboard.read_text(), settled))) {
        slots.last_text_hash = hash_content(*text);
    } else if (auto image = content_of(clipboard.read_image(), settled)) {
        slots.last_image_hash = image_hash(*image);
    } else if (auto files = content_of(clipboard.read_file_list(), settled);
               files && !files->empty()) {
        slots.last_files_hash = hash_content(join_file_list(*files));
    }
    memory.finish_look(start, std::move(slots));
}

ClipboardWatcher::Capture ClipboardWatcher::look(WatcherMemory::Slots& slots, bool& settled) {
    auto text = recordable(content_of(clipboard_.read_text(), settled));
    auto image = content_of(clipboard_.read_image(), settled);
    if (image) {
        std::string fingerprint = image_hash(*image);
        const bool changed = slots.last_image_hash != fingerprint;
        slots.last_image_hash = std::move(fingerprint);
        // A text offered with the picture is remembered, not captured.
        if (text) slots.last_text_hash = hash_content(*text);
        if (changed) return std::move(*image);
    } else if (text) {
        std::string fingerprint = hash_content(*text);
        if (slots.last_text_hash != fingerprint) {
            slots.last_text_hash = std::move(fingerprint);
            auto html = content_of(clipboard_.read_html_fragment(), settled);
            if (html && (html->empty() || html->size() > kMaxTextBytes)) html.reset();
            return TextCapture{std::move(*text), std::move(html)};
        }
    } else if (auto files = content_of(clipboard_.read_file_list(), settled);
               files && !files->empty()) {
        std::string fingerprint = hash_content(join_file_list(*files));
        if (slots.last_files_hash != fingerprint) {
            slots.last_files_hash = std::move(fingerprint);
            return std::move(*files);
        }
    }
    return {};
}

bool ClipboardWatcher::run_cycle() {
    Cycle cycle = read_cycle();
    store_captures(std::span(&cycle.capture, 1));
    return cycle.settled;
}

ClipboardWatcher::Cycle ClipboardWatcher::read_cycle() {
    const std::optional<std::uint64_t> count = clipboard_.change_count();
    if (count && count == last_settled_count_) return {.settled = true, .capture = {}};

    bool settled = true;
    Capture capture;
    // What this cycle learns; kept only if the content stayed the same throughout and the
    // program did not write to the clipboard meanwhile (see WatcherMemory::finish_look).
    const WatcherMemory::Start start = memory_.start_look();
    WatcherMemory::Slots slots = start.slots;
    // An owner that could not say whether its content is secret (slow, or silent) is not
    // recorded now, and asked again: counting its content as known would lose a slow owner's
    // copy for good.
    if (const auto sensitive = clipboard_.is_marked_sensitive(); !sensitive) {
        settled = false;
    } else if (!*sensitive) {
        capture = look(slots, settled);
    }
    // Another program that took the clipboard during the reads may have answered some of
    // them: a password manager's copy read after the former owner said "not marked". The
    // whole cycle is dropped, and the next one looks at the new content from the start.
    if (count && clipboard_.change_count() != count) return {.settled = false, .capture = {}};
    if (!memory_.finish_look(start, std::move(slots))) return {.settled = false, .capture = {}};
    if (settled) last_settled_count_ = count;
    return {.settled = settled && count.has_value(), .capture = std::move(capture)};
}

std::optional<std::string> ClipboardWatcher::add_capture(const Capture& capture) {
    using Saving = HistoryStore::Saving;
    if (const auto* image = std::get_if<RgbaImage>(&capture)) {
        if (store_.add_image(image->width, image->height, image->pixels, Saving::later)) {
            return "image";
        }
    } else if (const auto* text = std::get_if<TextCapture>(&capture)) {
        const auto html = text->html ? std::optional<std::string_view>(*text->html) : std::nullopt;
        if (auto kind = store_.add_text(text->text, html, Saving::later)) return *kind;
    } else if (const auto* files = std::get_if<std::vector<std::string>>(&capture)) {
        if (store_.add_file_list(*files, Saving::later)) return "file";
    }
    return std::nullopt;
}

bool ClipboardWatcher::store_captures(std::span<Capture> captures, bool retry_save) {
    // The store is called without the memory's lock; a failed capture is not retried, since
    // its fingerprint is already remembered. All the captures that waited share one save.
    // (A picture whose files could not be written is taken off the list again; the save
    // covers that too.)
    std::vector<std::string> kinds;
    bool listed = false;
    for (Capture& capture : captures) {
        if (std::holds_alternative<std::monostate>(capture)) continue;
        listed = true;
        if (auto kind = add_capture(capture)) kinds.push_back(std::move(*kind));
        // Pixels are freed before anyone hears of the picture, so that whoever listens can
        // hand their memory back to the system.
        capture = {};
    }
    if (!listed && !retry_save) return true;
    const bool saved = store_.save().has_value();
    for (const std::string& kind : kinds)
        captured_(kind);
    return saved;
}

std::size_t ClipboardWatcher::capture_bytes(const Capture& capture) {
    if (const auto* image = std::get_if<RgbaImage>(&capture)) return 1 + image->pixels.size();
    if (const auto* text = std::get_if<TextCapture>(&capture)) {
        return 1 + text->text.size() + (text->html ? text->html->size() : 0);
    }
    if (const auto* files = std::get_if<std::vector<std::string>>(&capture)) {
        std::size_t bytes = 1;
        for (const std::string& path : *files)
            bytes += path.size();
        return bytes;
    }
    return 0;
}

bool ClipboardWatcher::start_store_lane(HandoffQueue<Capture>& captures, const char* name) {
    try {
        std::thread([this, &captures, name] {
            name_this_thread(name);
            // A save that failed is tried again with the next captures, or after a while.
            for (bool unsaved = false;;) {
                std::vector<Capture> waiting =
                    unsaved ? captures.pop_all_for(kSaveRetryInterval) : captures.pop_all();
                unsaved = !store_captures(waiting, unsaved);
            }
        }).detach();  // the lanes live as long as the process: run_forever never returns
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void ClipboardWatcher::run_forever() {
    // Up to this much captured content waits in each lane; beyond it the watcher waits too.
    constexpr std::size_t kMostWaitingBytes = 64 << 20;
    // Pictures go to the store on a lane of their own: one at the pixel cap takes seconds to
    // encode, and the texts copied meanwhile must not wait behind it. Without threads to be
    // had, pictures share the other lane, or this thread stores everything itself.
    HandoffQueue<Capture> others(kMostWaitingBytes);
    HandoffQueue<Capture> pictures(kMostWaitingBytes);
    HandoffQueue<Capture>* other_lane =
        start_store_lane(others, "clipboard-store") ? &others : nullptr;
    HandoffQueue<Capture>* picture_lane =
        start_store_lane(pictures, "clipboard-image") ? &pictures : other_lane;

    const bool reports_changes = clipboard_.reports_changes();
    for (bool settled = false;;) {
        // With news of every change the watcher sleeps until the next one, and reads at once;
        // without, and after a look that could not finish, it looks again in 300 ms.
        if (reports_changes && settled) {
            clipboard_.wait_for_change(*last_settled_count_, kLongestQuietWait);
        } else {
            std::this_thread::sleep_for(kWatchInterval);
        }
        Cycle cycle = read_cycle();
        settled = cycle.settled;
        const std::size_t bytes = capture_bytes(cycle.capture);
        if (bytes == 0) continue;
        HandoffQueue<Capture>* lane =
            std::holds_alternative<RgbaImage>(cycle.capture) ? picture_lane : other_lane;
        if (lane == nullptr) {
            store_captures(std::span(&cycle.capture, 1));
        } else {
            lane->push(std::move(cycle.capture), bytes);
        }
    }
}

std::expected<void, std::string> start_watcher(ClipboardAccess& clipboard, WatcherMemory& memory,
                                               HistoryStore& store, CaptureSink captured) {
    try {
        std::thread([&clipboard, &memory, &store, captured = std::move(captured)]() mutable {
            name_this_thread("clipboard-watcher");
            // Here rather than in start-up: the clipboard's owner is another program, which
            // may answer slowly or not at all, and the program must not wait for it to start.
            prime(clipboard, memory);
            ClipboardWatcher(clipboard, memory, store, std::move(captured)).run_forever();
        }).detach();
    } catch (const std::system_error&) {
        return std::unexpected(std::string("无法启动剪贴板监听线程"));
    }
    return {};
}

}  // namespace nimbrel
