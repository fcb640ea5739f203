#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "linux/x11_connection.h"

union _XEvent;  // Xlib's XEvent; its header's macros stay out of the files including this

namespace nimbrel::linux_desktop {

// Reads the CLIPBOARD selection on a connection of its own, without GTK, so that the owner,
// which is another program, cannot hold the reader up for long or fill its memory: every
// transfer has a size cap, enforced while the data arrives (also in pieces, as INCR), and a
// deadline for an owner that falls silent. GTK's own reads have neither (they give up after
// about 30 s and keep whatever arrives).
//
// An owner that is slow but alive (a busy machine, a picture encoded on request) gets more
// time: each time one owner falls silent the deadline for its next answer doubles, up to
// eight times the silence limit, and goes back to the limit when the selection changes hands.
// A silent owner is then asked at that longest deadline, and a new copy ends any wait at once.
//
// It also counts the selection's changes of owner as the server reports them (XFixes). The
// server sends that news on the same connection, in order with the transfers' answers, so a
// change made before an answer was produced has been counted once the answer is in.
//
// Its calls may come from any thread; they take turns.
class X11SelectionReader {
  public:
    enum class Failure {
        silent,     // the owner did not answer, or stopped sending, within the deadline
        replaced,   // another owner took the selection meanwhile
        too_large,  // the owner offered more than the cap; nothing of it is kept
        broken,     // the connection to the server is gone
    };
    struct Body {
        std::string type;                // the atom the owner named as the data's type
        std::string bytes;               // as sent, for 8-bit data
        std::vector<std::string> atoms;  // the names, for data of type ATOM (e.g. TARGETS)
    };
    template <typename T>
    using Result = std::expected<T, Failure>;

    // Opens its connection to the display GTK uses; fails with a text for the user.
    static std::expected<std::unique_ptr<X11SelectionReader>, std::string> open(
        const std::string& display_name, std::chrono::milliseconds silence_limit);

    // The owner's answer for `target`: nothing when the selection has no owner or the owner
    // refused that target.
    Result<std::optional<Body>> fetch(std::string_view target, std::size_t max_bytes);

    // The changes of owner counted so far, after the server has answered everything asked
    // before; nothing where the server cannot report them.
    std::optional<std::uint64_t> owner_changes();

    // True where the server reports changes of owner.
    bool reports_owner_changes() const { return fixes_event_base_.has_value(); }

    // Sleeps until the count of changes of owner differs from `seen` (true) or `longest` has
    // passed (false); without reports, or on a broken connection, false at once.
    bool wait_for_owner_change(std::uint64_t seen, std::chrono::milliseconds longest);

    X11SelectionReader(const X11SelectionReader&) = delete;
    X11SelectionReader& operator=(const X11SelectionReader&) = delete;
    ~X11SelectionReader();

  private:
    struct Atoms {
        unsigned long clipboard, incr, atom, property;
    };
    X11SelectionReader(X11Connection connection, std::chrono::milliseconds silence_limit);

    class TransferWindow;
    // Waits until `match` accepts an event; false when `patience` passes after `since` or the
    // selection changes hands first (counted).
    template <typename Match>
    bool wait_for(Match match, std::chrono::steady_clock::time_point since,
                  std::chrono::milliseconds patience);
    // Counts the change-of-owner news among the events already received.
    void drain_events();
    // Counts `event` when it is news of a change of owner, and says whether it was.
    bool note_owner_change(const ::_XEvent& event);
    // The property's whole value, deleted once read; too_large when it is longer than `room`.
    Result<Body> take_property(unsigned long window, std::size_t room);
    Result<Body> receive_incrementally(const TransferWindow& window, std::size_t max_bytes,
                                       std::size_t announced);
    std::string atom_name(unsigned long atom);

    std::mutex mutex_;
    X11Connection connection_;
    const std::chrono::milliseconds silence_limit_;
    Atoms atoms_{};
    std::optional<int> fixes_event_base_;  // nothing: the server has no XFixes
    std::uint64_t owner_changes_ = 0;
    // The owner (by its count of changes) that fell silent, and how often its deadline doubled.
    std::uint64_t slow_owner_ = 0;
    int patience_doublings_ = 0;
};

}  // namespace nimbrel::linux_desktop
