#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "clipboard/watcher_memory.h"
#include "common/handoff_queue.h"
#include "platform/clipboard_access.h"
#include "store/history_store.h"

namespace nimbrel {

// How often the watcher looks where the system sends no news of changes, and how soon it
// tries again after a look that failed (another program holding the clipboard).
inline constexpr std::chrono::milliseconds kWatchInterval{300};
// After a save failed (a full disk, a read-only folder), how soon it is tried again when no
// new capture comes to carry it: until then the entries live only in memory.
inline constexpr std::chrono::seconds kSaveRetryInterval{10};
// Where news of changes comes, the longest the watcher sleeps without any: only a safety net.
inline constexpr std::chrono::hours kLongestQuietWait{1};

// Told the kind of every capture the store accepted ("text", "image", ...); the shell passes
// the news on to the page.
using CaptureSink = std::function<void(std::string_view kind)>;

// Remembers what is on the clipboard at start-up (text first, then an image, then files) so
// that it is not captured as new.
void prime(ClipboardAccess& clipboard, WatcherMemory& memory);

// Notices new clipboard content and hands it to the history store: an image before a text
// before a file list, each only when its fingerprint differs from the one remembered.
class ClipboardWatcher {
  public:
    ClipboardWatcher(ClipboardAccess& clipboard, WatcherMemory& memory, HistoryStore& store,
                     CaptureSink captured)
        : clipboard_(clipboard), memory_(memory), store_(store), captured_(std::move(captured)) {}

    // One look at the clipboard, and the capture it leads to. True when the content is now
    // known up to the clipboard's current change count (there is one, and every read worked).
    bool run_cycle();

    // Looks at every change the system reports, or every 300 ms where it reports none, for as
    // long as the process lives. The captures go to the store from other threads, in order:
    // a save that takes longer than the gap between two copies does not make the watcher
    // miss the second, and the copies that came meanwhile share the next save. Pictures take
    // a lane of their own, so that a text copied while a large picture is encoded is listed
    // at once.
    [[noreturn]] void run_forever();

  private:
    // What one cycle decided to hand to the store.
    struct TextCapture {
        std::string text;
        std::optional<std::string> html;
    };
    using Capture = std::variant<std::monostate, RgbaImage, TextCapture, std::vector<std::string>>;

    // Reads the content, notes its fingerprints in `slots` and answers what is new; a failed
    // read clears `settled`.
    Capture look(WatcherMemory::Slots& slots, bool& settled);
    // The reading half of a cycle: whether it settled (as run_cycle answers) and what it
    // found for the store.
    struct Cycle {
        bool settled;
        Capture capture;
    };
    Cycle read_cycle();
    // What a capture weighs while it waits for the store; 0 for none.
    static std::size_t capture_bytes(const Capture& capture);
    // Lists one capture in the store, leaving the save to the caller; answers the entry's
    // kind, or nothing when the store refused it.
    std::optional<std::string> add_capture(const Capture& capture);
    // Hands captures to the store in order, without the memory's lock, saves once, and then
    // tells the sink of each (listed even when the save failed: the page shows them, and
    // says they are not saved); the captures are emptied. With none, saves only when
    // `retry_save` (a save that failed before). Answers whether the history is on disk.
    bool store_captures(std::span<Capture> captures, bool retry_save = false);
    // Starts a thread named `name` that stores what arrives in `captures` for the rest of the
    // process; false when no thread could be started.
    bool start_store_lane(HandoffQueue<Capture>& captures, const char* name);

    ClipboardAccess& clipboard_;
    WatcherMemory& memory_;
    HistoryStore& store_;
    const CaptureSink captured_;
    // The clipboard's change count after the last cycle in which every read worked: while it
    // stays the same, the content is known and there is nothing to read again.
    std::optional<std::uint64_t> last_settled_count_;
};

// Starts the "clipboard-watcher" thread, which primes the memory and then runs for the rest
// of the process.
std::expected<void, std::string> start_watcher(ClipboardAccess& clipboard, WatcherMemory& memory,
                                               HistoryStore& store, CaptureSink captured);

}  // namespace nimbrel
