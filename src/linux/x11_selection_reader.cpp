#include "linux/x11_selection_reader.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "linux/x11_error_trap.h"

namespace nimbrel::linux_desktop {
namespace {

using Clock = std::chrono::steady_clock;

// Properties are read in pieces of this many 32-bit units (4 MiB), so that no single reply
// is huge.
constexpr long kPieceUnits = long{1} << 20;

// A property's value as Xlib hands it over.
struct PropertyValue {
    Atom type = None;
    int format = 0;
    std::string bytes;                 // 8- and 16-bit data
    std::vector<unsigned long> items;  // 32-bit data, one item each
};

struct XFreeData {
    void operator()(unsigned char* data) const { XFree(data); }
};

}  // namespace

// A window of its own for each transfer: an owner that goes on sending after the reader gave
// up writes to a window that is gone, never into a later transfer.
class X11SelectionReader::TransferWindow {
  public:
    explicit TransferWindow(Display* display)
        : display_(display),
          window_(
              XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0)) {
        XSelectInput(display, window_, PropertyChangeMask);
    }
    ~TransferWindow() { XDestroyWindow(display_, window_); }
    TransferWindow(const TransferWindow&) = delete;
    TransferWindow& operator=(const TransferWindow&) = delete;

    Window get() const { return window_; }

  private:
    Display* const display_;
    const Window window_;
};

std::expected<std::unique_ptr<X11SelectionReader>, std::string> X11SelectionReader::open(
    const std::string& display_name, std::chrono::milliseconds silence_limit) {
    auto connection = X11Connection::open(display_name);
    if (!connection) return std::unexpected(std::move(connection.error()));
    return std::unique_ptr<X11SelectionReader>(
        new X11SelectionReader(std::move(*connection), silence_limit));
}

X11SelectionReader::X11SelectionReader(X11Connection connection,
                                       std::chrono::milliseconds silence_limit)
    : connection_(std::move(connection)), silence_limit_(silence_limit) {
    Display* display = connection_.get();
    atoms_ = Atoms{
        .clipboard = XInternAtom(display, "CLIPBOARD", False),
        .incr = XInternAtom(display, "INCR", False),
        .atom = XA_ATOM,
        .property = XInternAtom(display, "NIMBREL_SELECTION", False),
    };
    int event_base = 0;
    int error_base = 0;
    int major = 5;
    int minor = 0;
    if (XFixesQueryExtension(display, &event_base, &error_base) != False &&
        XFixesQueryVersion(display, &major, &minor) != False) {
        fixes_event_base_ = event_base;
        XFixesSelectSelectionInput(display, DefaultRootWindow(display), atoms_.clipboard,
                                   XFixesSetSelectionOwnerNotifyMask |
                                       XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    }
    XSync(display, False);
}

X11SelectionReader::~X11SelectionReader() = default;

void X11SelectionReader::drain_events() {
    Display* display = connection_.get();
    while (!connection_.broken() && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        note_owner_change(event);
    }
}

bool X11SelectionReader::note_owner_change(const XEvent& event) {
    if (!fixes_event_base_ || event.type != *fixes_event_base_ + XFixesSelectionNotify) {
        return false;
    }
    ++owner_changes_;
    return true;
}

template <typename Match>
bool X11SelectionReader::wait_for(Match match, Clock::time_point since,
                                  std::chrono::milliseconds patience) {
    Display* display = connection_.get();
    const Clock::time_point deadline = since + patience;
    for (;;) {
        while (!connection_.broken() && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            // What is being read is no longer on the clipboard: waiting on is pointless.
            if (note_owner_change(event)) return false;
            if (match(event)) return true;
        }
        if (connection_.broken()) return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd readable{ConnectionNumber(display), POLLIN, 0};
        (void)poll(&readable, 1, static_cast<int>(left.count()));
    }
}

std::optional<std::uint64_t> X11SelectionReader::owner_changes() {
    const std::lock_guard lock(mutex_);
    if (!fixes_event_base_ || connection_.broken()) return std::nullopt;
    XSync(connection_.get(), False);
    drain_events();
    return owner_changes_;
}

bool X11SelectionReader::wait_for_owner_change(std::uint64_t seen,
                                               std::chrono::milliseconds longest) {
    const Clock::time_point deadline = Clock::now() + longest;
    for (;;) {
        int connection_fd = -1;
        {
            const std::lock_guard lock(mutex_);
            if (!fixes_event_base_ || connection_.broken()) return false;
            drain_events();
            if (owner_changes_ != seen) return true;
            connection_fd = ConnectionNumber(connection_.get());
        }
        // Without the lock: a transfer asked for meanwhile goes ahead and counts the news.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd readable{connection_fd, POLLIN, 0};
        (void)poll(&readable, 1, static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX)));
    }
}

std::string X11SelectionReader::atom_name(unsigned long atom) {
    if (atom == None) return {};
    const std::unique_ptr<char, decltype(&XFree)> name(XGetAtomName(connection_.get(), atom),
                                                       &XFree);
    return name ? std::string(name.get()) : std::string();
}

namespace {

// Reads the whole property and deletes it; too_large, with the property deleted, when it
// holds more than `room` bytes.
std::expected<PropertyValue, X11SelectionReader::Failure> take_whole_property(Display* display,
                                                                              Window window,
                                                                              Atom property,
                                                                              std::size_t room) {
    PropertyValue value;
    std::size_t wire_bytes = 0;
    for (long offset = 0;;) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* raw = nullptr;
        const int status =
            XGetWindowProperty(display, window, property, offset, kPieceUnits, False,
                               AnyPropertyType, &type, &format, &count, &after, &raw);
        const std::unique_ptr<unsigned char, XFreeData> data(raw);
        if (status != Success || type == None) break;  // gone: what was read is the value
        value.type = type;
        value.format = format;
        const std::size_t unit = format == 32 ? 4 : format == 16 ? 2 : 1;
        wire_bytes += count * unit;
        if (wire_bytes > room || after > room - wire_bytes) {
            XDeleteProperty(display, window, property);
            return std::unexpected(X11SelectionReader::Failure::too_large);
        }
        if (format == 32) {
            // Xlib widens 32-bit items to longs.
            const auto* items = reinterpret_cast<const unsigned long*>(data.get());
            value.items.insert(value.items.end(), items, items + count);
        } else if (data) {
            value.bytes.append(reinterpret_cast<const char*>(data.get()), count * unit);
        }
        offset += static_cast<long>(count * unit / 4);
        if (after == 0) break;
    }
    XDeleteProperty(display, window, property);
    return value;
}

}  // namespace

X11SelectionReader::Result<std::optional<X11SelectionReader::Body>> X11SelectionReader::fetch(
    std::string_view target, std::size_t max_bytes) {
    const std::lock_guard lock(mutex_);
    Display* display = connection_.get();
    if (connection_.broken()) return std::unexpected(Failure::broken);
    // Changes of owner made before this request are counted first: only one made while the
    // answer is awaited ends the wait.
    XSync(display, False);
    drain_events();
    const std::uint64_t changes_before = owner_changes_;
    if (slow_owner_ != changes_before) {
        slow_owner_ = changes_before;
        patience_doublings_ = 0;
    }
    const std::chrono::milliseconds patience = silence_limit_ * (1 << patience_doublings_);
    const auto failed = [this, changes_before] {
        if (connection_.broken()) return std::unexpected(Failure::broken);
        if (owner_changes_ != changes_before) return std::unexpected(Failure::replaced);
        // Slow or silent, it cannot be told here: it gets longer next time.
        constexpr int kMostDoublings = 3;
        patience_doublings_ = std::min(patience_doublings_ + 1, kMostDoublings);
        return std::unexpected(Failure::silent);
    };
    // Every request is about this reader's own windows; the trap only keeps a surprise from
    // ending the process.
    XErrorTrap trap(display);
    if (XGetSelectionOwner(display, atoms_.clipboard) == None) return std::nullopt;

    const TransferWindow window(display);
    const Atom target_atom = XInternAtom(display, std::string(target).c_str(), False);
    XConvertSelection(display, atoms_.clipboard, target_atom, atoms_.property, window.get(),
                      CurrentTime);
    Atom answered_property = None;
    const bool answered = wait_for(
        [&](const XEvent& event) {
            if (event.type != SelectionNotify || event.xselection.requestor != window.get()) {
                return false;
            }
            answered_property = event.xselection.property;
            return true;
        },
        Clock::now(), patience);
    if (!answered) return failed();
    if (answered_property == None) return std::nullopt;  // refused

    auto value = take_whole_property(display, window.get(), atoms_.property, max_bytes);
    if (!value) return std::unexpected(value.error());
    if (value->type == atoms_.incr) {
        // Sent in pieces: each piece is a new value of the property, read and deleted in
        // turn, up to an empty one. Deleting the announcement asks for the first.
        const std::size_t announced = value->items.empty() ? 0 : value->items.front();
        if (announced > max_bytes) return std::unexpected(Failure::too_large);
        PropertyValue whole;
        for (;;) {
            const bool arrived = wait_for(
                [&](const XEvent& event) {
                    return event.type == PropertyNotify && event.xproperty.window == window.get() &&
                           event.xproperty.atom == atoms_.property &&
                           event.xproperty.state == PropertyNewValue;
                },
                Clock::now(), patience);
            if (!arrived) return failed();
            const std::size_t received = whole.bytes.size() + whole.items.size() * 4;
            auto piece =
                take_whole_property(display, window.get(), atoms_.property, max_bytes - received);
            if (!piece) return std::unexpected(piece.error());
            if (piece->bytes.empty() && piece->items.empty()) break;
            whole.type = piece->type;
            whole.format = piece->format;
            whole.bytes += piece->bytes;
            whole.items.insert(whole.items.end(), piece->items.begin(), piece->items.end());
        }
        value = std::move(whole);
    }

    Body body;
    body.type = atom_name(value->type);
    if (value->type == atoms_.atom) {
        std::vector<Atom> atoms;
        for (const unsigned long atom : value->items) {
            if (atom != None) atoms.push_back(atom);
        }
        std::vector<char*> names(atoms.size(), nullptr);
        // One request for all names; an unknown atom fails the whole call, then each is asked.
        if (!atoms.empty() && XGetAtomNames(display, atoms.data(), static_cast<int>(atoms.size()),
                                            names.data()) != 0) {
            for (char* name : names) {
                body.atoms.emplace_back(name);
                XFree(name);
            }
        } else {
            for (const Atom atom : atoms)
                body.atoms.push_back(atom_name(atom));
        }
    } else if (value->type == XInternAtom(display, "COMPOUND_TEXT", False) ||
               value->type == XA_STRING) {
        // Older text forms: Xlib converts them to UTF-8; the first text up to a NUL counts.
        XTextProperty text{reinterpret_cast<unsigned char*>(value->bytes.data()), value->type, 8,
                           value->bytes.size()};
        char** list = nullptr;
        int count = 0;
        if (Xutf8TextPropertyToTextList(display, &text, &list, &count) >= Success &&
            list != nullptr) {
            body.bytes = count > 0 ? list[0] : "";
            XFreeStringList(list);
        }
    } else {
        body.bytes = std::move(value->bytes);
    }
    return body;
}

}  // namespace nimbrel::linux_desktop
