#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "clipboard/watcher_memory.h"
#include "platform/clipboard_access.h"
#include "platform/desktop.h"
#include "store/history_store.h"

namespace nimbrel {

inline constexpr std::chrono::milliseconds kWatchInterval{300};

// Remembers what is on the clipboard at start-up (text first, then an image, then files) so
// that it is not captured as new.
void prime(ClipboardAccess& clipboard, WatcherMemory& memory);

// Notices new clipboard content and hands it to the history store: an image before a text
// before a file list, each only when its fingerprint differs from the one remembered.
class ClipboardWatcher {
  public:
    ClipboardWatcher(ClipboardAccess& clipboard, WatcherMemory& memory, HistoryStore& store,
                     MainWindow& window)
        : clipboard_(clipboard), memory_(memory), store_(store), window_(window) {}

    // One look at the clipboard, and the capture it leads to.
    void run_cycle();

    // Every 300 ms, for as long as the process lives.
    [[noreturn]] void run_forever();

  private:
    ClipboardAccess& clipboard_;
    WatcherMemory& memory_;
    HistoryStore& store_;
    MainWindow& window_;
    // The clipboard's change count after the last cycle in which every read worked: while it
    // stays the same, the content is known and there is nothing to read again.
    std::optional<std::uint64_t> last_settled_count_;
};

// Starts the "clipboard-watcher" thread, which runs for the rest of the process.
std::expected<void, std::string> start_watcher(ClipboardAccess& clipboard, WatcherMemory& memory,
                                               HistoryStore& store, MainWindow& window);

}  // namespace nimbrel
