#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "store/kinds.h"

namespace nimbrel {

// The fingerprint of the last text, image and file list the watcher saw, or that the program
// itself put on the clipboard. Fingerprints are the store's content hashes, so an entry
// written back from the history is recognised as already known.
class WatcherMemory {
  public:
    struct Slots {
        std::optional<std::string> last_text_hash;
        std::optional<std::string> last_image_hash;
        std::optional<std::string> last_files_hash;
        bool operator==(const Slots&) const = default;
    };

    // What the watcher starts a look from: the fingerprints, and how many of the program's
    // own writes came before.
    struct Start {
        Slots slots;
        std::uint64_t own_writes = 0;
    };
    Start start_look() {
        const std::lock_guard guard(mutex_);
        return {slots_, own_writes_};
    }
    // Keeps what a look learnt, unless the program wrote to the clipboard since it started:
    // then what was read may be the content before that write, and the look counts for
    // nothing. The clipboard is read without the lock, so that an owner slow to hand over its
    // content never holds up the program's own copy and paste.
    bool finish_look(const Start& start, Slots learnt) {
        const std::lock_guard guard(mutex_);
        if (own_writes_ != start.own_writes) return false;
        slots_ = std::move(learnt);
        return true;
    }

    Slots snapshot() {
        const std::lock_guard guard(mutex_);
        return slots_;
    }

    // Called just before the program writes an entry to the clipboard: "file" and "image"
    // have their own slots, every other kind is text. A file list also goes out as text (its
    // paths, one a line, for programs that only paste text), and that text's fingerprint is
    // the same hash: both slots take it, or the watcher would capture the write as new text.
    void remember_own_write(std::string_view kind, std::string content_hash) {
        const std::lock_guard guard(mutex_);
        ++own_writes_;
        switch (watcher_slot_of(kind)) {
            case WatcherSlot::files:
                slots_.last_text_hash = content_hash;
                slots_.last_files_hash = std::move(content_hash);
                break;
            case WatcherSlot::image:
                slots_.last_image_hash = std::move(content_hash);
                break;
            case WatcherSlot::text:
                slots_.last_text_hash = std::move(content_hash);
                break;
        }
    }

  private:
    std::mutex mutex_;
    Slots slots_;
    std::uint64_t own_writes_ = 0;
};

}  // namespace nimbrel
