#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "linux/unique_fd.h"
#include "linux/x11_connection.h"

union _XEvent;  // Xlib's XEvent; its header's macros stay out of the files including this

namespace nimbrel::linux_desktop {

// Owns X selections (CLIPBOARD, PRIMARY) on a connection and a thread of its own and answers
// other programs' requests from the bodies it was handed, without a toolkit: TARGETS,
// TIMESTAMP, MULTIPLE and every target offered, a body larger than one request in pieces
// (INCR). Requestors are served side by side: one that stops reading a long transfer holds up
// nobody else, and is dropped once it has been silent for the silence limit.
//
// Its calls may come from any thread; they run on its own.
class X11SelectionOwner {
  public:
    // One form the content is offered in. The bodies are shared by every request and every
    // transfer in progress, never copied per request.
    struct Target {
        std::string name;  // what requestors ask for, e.g. "UTF8_STRING", "image/png"
        std::string type;  // the type the answer is marked with; empty: the same as `name`
        std::shared_ptr<const std::string> body;
    };
    using Offer = std::vector<Target>;

    // Opens its connection to `display_name` (empty: $DISPLAY) and starts its thread.
    static std::expected<std::unique_ptr<X11SelectionOwner>, std::string> open(
        const std::string& display_name, std::chrono::milliseconds silence_limit);

    X11SelectionOwner(const X11SelectionOwner&) = delete;
    X11SelectionOwner& operator=(const X11SelectionOwner&) = delete;
    ~X11SelectionOwner();

    // Takes `selection` ("CLIPBOARD", "PRIMARY") and answers from `offer` until another
    // program takes it. Returns once the server has made this program the owner, or why not
    // (another program claimed it at the same moment, the connection is gone).
    std::expected<void, std::string> own(std::string_view selection, Offer offer);

    // Whether `selection` is still this program's: no other program took it since `own`.
    bool owns(std::string_view selection);

    // Asks the desktop's clipboard manager, where one runs, to keep a copy of what this program
    // offers on CLIPBOARD (SAVE_TARGETS), serving the manager's requests meanwhile, for
    // `patience` at most: what was copied stays pasteable after the program ends. True when
    // the manager said it has the copy.
    bool hand_to_clipboard_manager(std::chrono::milliseconds patience);

    // How many transfers in pieces are under way (for tests).
    std::size_t transfers_in_progress();

  private:
    struct Owned;
    struct Transfer;

    X11SelectionOwner(X11Connection connection, UniqueFd wake_read, UniqueFd wake_write,
                      std::chrono::milliseconds silence_limit);

    // Runs `work` on the owner's thread and waits for it; false when the thread has ended.
    bool run(const std::function<void()>& work);
    void serve();
    // Handles every event the server has sent so far.
    void handle_pending();
    void handle(const ::_XEvent& event);
    void answer_request(const ::_XEvent& event);
    // Writes the answer for `target` into the requestor's `property`; false: refused.
    bool answer(unsigned long requestor, unsigned long target, unsigned long property,
                const Owned& owned);
    bool answer_multiple(unsigned long requestor, unsigned long property, const Owned& owned);
    void continue_transfer(unsigned long window, unsigned long property);
    void drop_silent_transfers();
    unsigned long server_time();
    unsigned long atom(std::string_view name);

    X11Connection connection_;
    const UniqueFd wake_read_;
    const UniqueFd wake_write_;
    const std::chrono::milliseconds silence_limit_;
    unsigned long window_ = 0;
    std::size_t piece_size_ = 0;

    // Owner's thread only.
    std::map<unsigned long, Owned> owned_;  // by selection atom
    std::vector<Transfer> transfers_;
    std::map<std::string, unsigned long, std::less<>> atoms_;

    std::mutex mutex_;
    std::condition_variable done_;
    std::deque<std::function<void()>> work_;  // guarded by mutex_
    std::uint64_t finished_ = 0;              // guarded by mutex_: pieces of work run so far
    std::uint64_t queued_ = 0;                // guarded by mutex_
    bool ended_ = false;                      // guarded by mutex_
    bool stopping_ = false;                   // guarded by mutex_
    std::thread thread_;
};

}  // namespace nimbrel::linux_desktop
