#pragma once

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

    class Locked {
      public:
        Slots& slots() { return slots_; }

      private:
        friend class WatcherMemory;
        Locked(std::mutex& mutex, Slots& slots) : lock_(mutex), slots_(slots) {}
        std::unique_lock<std::mutex> lock_;
        Slots& slots_;
    };
    Locked lock() { return Locked(mutex_, slots_); }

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
};

}  // namespace nimbrel
