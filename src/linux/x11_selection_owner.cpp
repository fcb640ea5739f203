/*
 * Claims X selections and answers requests for them on one thread, which has the connection to
 * itself once it runs. Public calls hand a closure to `run`, which queues it, wakes the thread
 * through a pipe and waits. `serve` alternates between that work, server events and sleeping in
 * `poll`. A request goes through `handle` and `answer_request` to `answer`, which writes a
 * property on the requestor's window; a body too large for one write becomes a `Transfer` that
 * `continue_transfer` advances on each deletion. `owned_`, `transfers_` and `atoms_` belong to
 * that thread and need no lock; `mutex_` guards the queue and its counters.
 */
#include "linux/x11_selection_owner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "linux/x11_error_trap.h"

namespace nimbrel::linux_desktop {
namespace {

using Clock = std::chrono::steady_clock;

// The largest piece a transfer sends at once: well under any server's request limit, and small
// enough that one requestor's transfer never holds the connection for long.
constexpr std::size_t kLargestPiece = 256 * 1024;

// `count` is in items of `format` bits, not bytes. For format 32 Xlib expects an array of `long`,
// even where that is 64 bits wide, so callers pass `Atom` or `long` data.
void put(Display* display, Window window, Atom property, Atom type, int format, const void* data,
         std::size_t count) {
    XChangeProperty(display, window, property, type, format, PropModeReplace,
                    static_cast<const unsigned char*>(data), static_cast<int>(count));
}

}  // namespace

// What is offered on one selection. After a loss the entry stays in `owned_` with `owned` false
// and no forms, so requests for it are refused.
struct X11SelectionOwner::Owned {
    struct Form {
        Atom target;
        Atom type;
        std::shared_ptr<const std::string> body;
    };
    Time since = CurrentTime;  // the server time the selection was taken at
    bool owned = false;
    std::vector<Form> forms;
};

// One body being sent in pieces, identified by requestor and property together, since a MULTIPLE
// request can start several for one window. It shares ownership of the body, so it carries on
// after the selection is lost or offered anew.
struct X11SelectionOwner::Transfer {
    Window requestor;
    Atom property;
    Atom type;
    std::shared_ptr<const std::string> body;
    std::size_t sent = 0;
    Clock::time_point last_heard;
};

std::expected<std::unique_ptr<X11SelectionOwner>, std::string> X11SelectionOwner::open(
    const std::string& display_name, std::chrono::milliseconds silence_limit) {
    auto connection = X11Connection::open(display_name);
    if (!connection) return std::unexpected(connection.error());
    int wake[2];
    // Non-blocking at both ends: a caller's wake-up write must not stall on a full pipe, and the
    // draining loop in `serve` relies on `read` failing once the pipe is empty.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        return std::unexpected(std::string(std::strerror(errno)));
    }
    return std::unique_ptr<X11SelectionOwner>(new X11SelectionOwner(
        std::move(*connection), UniqueFd(wake[0]), UniqueFd(wake[1]), silence_limit));
}

X11SelectionOwner::X11SelectionOwner(X11Connection connection, UniqueFd wake_read,
                                     UniqueFd wake_write, std::chrono::milliseconds silence_limit)
    : connection_(std::move(connection)),
      wake_read_(std::move(wake_read)),
      wake_write_(std::move(wake_write)),
      silence_limit_(silence_limit) {
    Display* display = connection_.get();
    // Never mapped: it only holds the selections and receives the server's time stamps.
    window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // `server_time` waits for a PropertyNotify on this window and would block forever without this
    // mask.
    XSelectInput(display, window_, PropertyChangeMask);
    long request_limit = XExtendedMaxRequestSize(display);
    // Zero means the server lacks big requests, so the core limit applies. A limit of 65535 units
    // gives 65535 * 4 - 256 = 261884 bytes a piece; one of 4194303 units is cut to
    // `kLargestPiece`, 262144.
    if (request_limit == 0) request_limit = XMaxRequestSize(display);
    // In four-byte units, less room for the request's own fields.
    piece_size_ =
        std::min(kLargestPiece, static_cast<std::size_t>(std::max(request_limit, 1024L)) * 4 - 256);
    XFlush(display);
    // Started last: `serve` uses the window, the piece size and the connection without a lock, so
    // they must be set before it runs.
    thread_ = std::thread([this] { serve(); });
}

X11SelectionOwner::~X11SelectionOwner() {
    {
        // The flag is set before the byte is written, so the woken thread is sure to see it. Work
        // still queued is then discarded and its callers get false; a batch already taken is
        // finished first.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    const char wake = 1;
    (void)::write(wake_write_.get(), &wake, 1);
    thread_.join();
}

// Must not be called from the owner's thread, which would wait for itself. `work` may refer to the
// caller's locals, because this returns only once it has run or can no longer run.
bool X11SelectionOwner::run(const std::function<void()>& work) {
    std::unique_lock lock(mutex_);
    if (ended_) return false;
    work_.push_back(work);
    // Tickets follow queue order because both change under one lock. With `queued_` at 5 and
    // `finished_` at 4, this caller gets ticket 6 and waits until two more pieces have run.
    const std::uint64_t ticket = ++queued_;
    lock.unlock();
    const char wake = 1;
    (void)::write(wake_write_.get(), &wake, 1);
    lock.lock();
    done_.wait(lock, [&] { return finished_ >= ticket || ended_; });
    return finished_ >= ticket;
}

void X11SelectionOwner::serve() {
    Display* display = connection_.get();
    for (;;) {
        std::deque<std::function<void()>> work;
        {
            const std::lock_guard lock(mutex_);
            if (stopping_) break;
            // The whole queue is taken at once so that work runs without the mutex, and callers
            // can queue more meanwhile.
            work.swap(work_);
        }
        for (const auto& piece : work) {
            piece();
            {
                const std::lock_guard lock(mutex_);
                ++finished_;
            }
            done_.notify_all();
        }
        // Needed before sleeping: work may have left events in Xlib's own queue, as `server_time`
        // does, and `poll` sees only bytes still unread on the socket.
        handle_pending();
        XFlush(display);
        if (connection_.broken()) break;
        drop_silent_transfers();

        // Asleep until the server or a caller has something, or the next transfer may have
        // fallen silent.
        int timeout = -1;
        if (!transfers_.empty()) {
            const auto oldest = std::min_element(
                transfers_.begin(), transfers_.end(),
                [](const Transfer& a, const Transfer& b) { return a.last_heard < b.last_heard; });
            // Rounded up, so that a remainder of 0.4 ms sleeps 1 ms instead of spinning on a zero
            // timeout. An overdue transfer gives a negative value, clamped to 0 because a negative
            // timeout would mean no limit.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                oldest->last_heard + silence_limit_ - Clock::now());
            timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
        }
        pollfd ready[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
        (void)::poll(ready, 2, timeout);
        if ((ready[1].revents & POLLIN) != 0) {
            // Several wake-ups may collapse into one pass. Nothing is lost, since callers queue
            // their work before writing the byte and the queue is looked at again after this.
            char drained[64];
            while (::read(wake_read_.get(), drained, sizeof drained) > 0) {
            }
        }
    }
    {
        // Set together with clearing the queue, so `run` either finds `ended_` and refuses, or its
        // waiting caller is woken below and returns false.
        const std::lock_guard lock(mutex_);
        ended_ = true;
        work_.clear();
    }
    done_.notify_all();
}

void X11SelectionOwner::handle_pending() {
    Display* display = connection_.get();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        handle(event);
    }
}

void X11SelectionOwner::handle(const XEvent& event) {
    switch (event.type) {
        case SelectionRequest:
            answer_request(event);
            break;
        case SelectionClear: {
            const XSelectionClearEvent& clear = event.xselectionclear;
            const auto found = owned_.find(clear.selection);
            // A loss older than the last claim is news of a claim already replaced.
            if (found != owned_.end() && clear.time >= found->second.since) {
                // Only new requests are refused from here on; transfers under way hold their
                // bodies themselves.
                found->second.owned = false;
                found->second.forms.clear();
            }
            break;
        }
        case PropertyNotify:
            // A requestor deletes the property once it has read a piece, which asks for the next.
            // Changes on `window_` come from this class's own bookkeeping and are left out.
            if (event.xproperty.state == PropertyDelete && event.xproperty.window != window_) {
                continue_transfer(event.xproperty.window, event.xproperty.atom);
            }
            break;
        default:
            break;
    }
}

// Replies with a SelectionNotify in either case, with property None for a refusal, so the
// requestor is not left waiting. A request stamped before `since` is refused, as it refers to an
// earlier owner; CurrentTime carries no such information and is accepted.
void X11SelectionOwner::answer_request(const XEvent& event) {
    Display* display = connection_.get();
    const XSelectionRequestEvent& request = event.xselectionrequest;
    // Requestors from before ICCCM name no property: the target is used as one.
    const Atom property = request.property == None ? request.target : request.property;
    bool answered = false;
    const auto found = owned_.find(request.selection);
    if (found != owned_.end() && found->second.owned &&
        (request.time == CurrentTime || request.time >= found->second.since)) {
        // The requestor's window may be gone by now: that only fails this request.
        XErrorTrap trap(display);
        answered = answer(request.requestor, request.target, property, found->second);
        // `answer` returning true only means the writes were issued; an error from the server
        // still turns the reply into a refusal.
        answered = !trap.first_error() && answered;
    }
    XEvent notify{};
    notify.xselection.type = SelectionNotify;
    notify.xselection.requestor = request.requestor;
    notify.xselection.selection = request.selection;
    notify.xselection.target = request.target;
    notify.xselection.property = answered ? property : None;
    notify.xselection.time = request.time;
    const XErrorTrap trap(display);
    // Sent after the property is written, because the requestor reads the property as soon as this
    // event arrives.
    XSendEvent(display, request.requestor, False, NoEventMask, &notify);
}

// Serves both single requests and each pair of a MULTIPLE one. It sends no notification itself;
// that is left to `answer_request`, so a MULTIPLE request gets one for all its pairs.
bool X11SelectionOwner::answer(unsigned long requestor, unsigned long target,
                               unsigned long property, const Owned& owned) {
    Display* display = connection_.get();
    if (target == atom("TARGETS")) {
        std::vector<Atom> targets = {atom("TARGETS"), atom("TIMESTAMP"), atom("MULTIPLE")};
        for (const Owned::Form& form : owned.forms)
            targets.push_back(form.target);
        put(display, requestor, property, XA_ATOM, 32, targets.data(), targets.size());
        return true;
    }
    if (target == atom("TIMESTAMP")) {
        const long since = static_cast<long>(owned.since);
        put(display, requestor, property, XA_INTEGER, 32, &since, 1);
        return true;
    }
    if (target == atom("MULTIPLE")) return answer_multiple(requestor, property, owned);

    const auto form = std::find_if(owned.forms.begin(), owned.forms.end(),
                                   [target](const Owned::Form& f) { return f.target == target; });
    if (form == owned.forms.end()) return false;
    const std::string& body = *form->body;
    // A body of exactly `piece_size_` bytes still goes in one write; one byte more makes it a
    // transfer.
    if (body.size() <= piece_size_) {
        put(display, requestor, property, form->type, 8, body.data(), body.size());
        return true;
    }
    // In pieces: announced with the size, each piece written when the requestor has deleted
    // the one before, an empty piece at the end.
    XSelectInput(display, requestor, PropertyChangeMask);
    const long size = static_cast<long>(std::min<std::size_t>(body.size(), LONG_MAX));
    // Deletions are selected on the requestor's window before this write. The other way round, a
    // quick requestor could delete the announcement unnoticed and the first piece would never be
    // sent.
    put(display, requestor, property, atom("INCR"), 32, &size, 1);
    transfers_.push_back(Transfer{requestor, property, form->type, form->body, 0, Clock::now()});
    return true;
}

// Answers each pair on its own, then writes the list back so the requestor can see which ones
// failed. Only an unreadable or empty list fails the request as a whole.
bool X11SelectionOwner::answer_multiple(unsigned long requestor, unsigned long property,
                                        const Owned& owned) {
    Display* display = connection_.get();
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    // The pairs of (target, property) the requestor wants, at most 512 of them.
    if (XGetWindowProperty(display, requestor, property, 0, 1024, False, AnyPropertyType, &type,
                           &format, &count, &left, &data) != Success) {
        return false;
    }
    std::vector<Atom> pairs;
    if (data != nullptr && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        // An odd last atom has no partner and is dropped: 5 atoms leave 2 pairs. The copy is
        // needed because the data is freed before the pairs are used.
        pairs.assign(atoms, atoms + count - count % 2);
    }
    if (data != nullptr) XFree(data);
    if (pairs.empty()) return false;
    for (std::size_t index = 0; index < pairs.size(); index += 2) {
        // A conversion that fails is marked by its property replaced with None.
        const bool done = pairs[index] != atom("MULTIPLE") && pairs[index + 1] != None &&
                          answer(requestor, pairs[index], pairs[index + 1], owned);
        if (!done) pairs[index + 1] = None;
    }
    put(display, requestor, property, atom("ATOM_PAIR"), 32, pairs.data(), pairs.size());
    return true;
}

// Sends the next piece. With pieces of 262144 bytes, a body of 600000 goes as 262144, 262144,
// 75712 and then 0 bytes; the empty piece marks the end, so the entry must outlive the last piece
// with data.
void X11SelectionOwner::continue_transfer(unsigned long window, unsigned long property) {
    Display* display = connection_.get();
    const auto transfer = std::find_if(
        transfers_.begin(), transfers_.end(),
        [&](const Transfer& t) { return t.requestor == window && t.property == property; });
    // Deletions of other properties on a watched window arrive here too and match no transfer.
    if (transfer == transfers_.end()) return;
    const std::string& body = *transfer->body;
    const std::size_t size = std::min(piece_size_, body.size() - transfer->sent);
    XErrorTrap trap(display);
    put(display, window, property, transfer->type, 8, body.data() + transfer->sent, size);
    transfer->sent += size;
    transfer->last_heard = Clock::now();
    const bool gone = trap.first_error().has_value();
    if (size == 0 || gone) {
        transfers_.erase(transfer);
        const bool more =
            std::any_of(transfers_.begin(), transfers_.end(),
                        [window](const Transfer& t) { return t.requestor == window; });
        // Another transfer to the same window still depends on its deletion events, so listening
        // stops only with the last one.
        if (!more && !gone) XSelectInput(display, window, NoEventMask);
    }
}

// Silence counts from the announcement or the last piece written. No end marker is sent, and a
// deletion arriving later finds no transfer and is ignored.
void X11SelectionOwner::drop_silent_transfers() {
    const auto now = Clock::now();
    std::erase_if(transfers_,
                  [&](const Transfer& t) { return now - t.last_heard >= silence_limit_; });
}

// Appending nothing still produces a PropertyNotify. `XIfEvent` flushes the request and blocks
// until that event comes, leaving other events queued for `handle_pending`. Owner's thread only.
unsigned long X11SelectionOwner::server_time() {
    Display* display = connection_.get();
    // A change to one of its own window's properties comes back with the server's time.
    XChangeProperty(display, window_, atom("NIMBREL_TIME"), XA_STRING, 8, PropModeAppend, nullptr,
                    0);
    XEvent event;
    XIfEvent(
        display, &event,
        +[](Display*, XEvent* candidate, XPointer window) -> Bool {
            return candidate->type == PropertyNotify &&
                   candidate->xproperty.window == *reinterpret_cast<Window*>(window);
        },
        reinterpret_cast<XPointer>(&window_));
    return event.xproperty.time;
}

// Caches atoms, so each name costs one round trip to the server. The copy into a `std::string`
// supplies the terminating zero that a `string_view` need not have.
unsigned long X11SelectionOwner::atom(std::string_view name) {
    const auto found = atoms_.find(name);
    if (found != atoms_.end()) return found->second;
    const Atom interned = XInternAtom(connection_.get(), std::string(name).c_str(), False);
    atoms_.emplace(std::string(name), interned);
    return interned;
}

std::expected<void, std::string> X11SelectionOwner::own(std::string_view selection, Offer offer) {
    // Starts as the failure that holds if `run` returns false without running the work; the
    // closure overwrites it otherwise.
    std::expected<void, std::string> result =
        std::unexpected(std::string("the connection to the X server is gone"));
    run([&] {
        Display* display = connection_.get();
        Owned next;
        for (Target& target : offer) {
            const std::string& type = target.type.empty() ? target.name : target.type;
            next.forms.push_back({atom(target.name), atom(type), std::move(target.body)});
        }
        const Atom taken = atom(selection);
        // A real server time, not CurrentTime, so that later requests and losses can be compared
        // with the moment of this claim.
        next.since = server_time();
        XSetSelectionOwner(display, taken, window_, next.since);
        // `XSetSelectionOwner` reports nothing, and the server ignores a claim older than the
        // current owner's, so the owner is asked for.
        if (XGetSelectionOwner(display, taken) != window_) {
            result = std::unexpected(std::string("the X server did not give this program the ") +
                                     std::string(selection) + " selection");
            return;
        }
        next.owned = true;
        // Requests that arrive between the claim and this line wait in the event queue, as this
        // same thread handles them, and are answered from the new offer.
        owned_[taken] = std::move(next);
        result = {};
    });
    return result;
}

// Returns false as well when the owner's thread has ended.
bool X11SelectionOwner::owns(std::string_view selection) {
    bool owned = false;
    run([&] {
        Display* display = connection_.get();
        // News of a loss the server sent before now arrives before this answer.
        XSync(display, False);
        // Handled here because `serve` gets to events only after this work, too late for the
        // answer below.
        handle_pending();
        const auto found = owned_.find(atom(selection));
        owned = found != owned_.end() && found->second.owned;
    });
    return owned;
}

// Runs as one piece of work, so `serve` is held up and other callers' work waits until this
// returns, up to `patience`.
bool X11SelectionOwner::hand_to_clipboard_manager(std::chrono::milliseconds patience) {
    bool saved = false;
    run([&] {
        Display* display = connection_.get();
        const Atom manager = atom("CLIPBOARD_MANAGER");
        const auto found = owned_.find(atom("CLIPBOARD"));
        if (found == owned_.end() || !found->second.owned ||
            XGetSelectionOwner(display, manager) == None) {
            return;
        }
        std::vector<Atom> targets;
        for (const Owned::Form& form : found->second.forms)
            targets.push_back(form.target);
        const Atom property = atom("NIMBREL_SAVE_TARGETS");
        // The list on our own window tells the manager which targets to save; the conversion below
        // names this property.
        put(display, window_, property, XA_ATOM, 32, targets.data(), targets.size());
        XConvertSelection(display, manager, atom("SAVE_TARGETS"), property, window_, CurrentTime);
        XFlush(display);
        // The manager asks for the bodies before it answers: they are served here meanwhile.
        const auto deadline = Clock::now() + patience;
        while (!connection_.broken()) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                // Picked out before `handle`, which ignores SelectionNotify. Other events, the
                // manager's requests and its piece-by-piece reads among them, are served as usual.
                if (event.type == SelectionNotify && event.xselection.selection == manager) {
                    saved = event.xselection.property != None;
                    return;
                }
                handle(event);
            }
            XFlush(display);
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            // Out of time: `saved` stays false, and an answer arriving later is ignored by
            // `handle`.
            if (left.count() <= 0) return;
            pollfd readable{ConnectionNumber(display), POLLIN, 0};
            (void)::poll(&readable, 1, static_cast<int>(left.count()));
        }
    });
    return saved;
}

std::size_t X11SelectionOwner::transfers_in_progress() {
    std::size_t count = 0;
    // Read through `run` because `transfers_` has no lock; the count stays 0 if the thread has
    // ended.
    run([&] { count = transfers_.size(); });
    return count;
}

}  // namespace nimbrel::linux_desktop
