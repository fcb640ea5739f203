// The program as an X selection owner, on a private Xvfb: other programs (the reader, and raw
// Xlib requestors on connections of their own) ask it for the list of targets, the bodies whole
// and in pieces, several at once with MULTIPLE; one requestor that stops reading holds up no
// other, and another program taking the selection ends the ownership.
// Before Xlib, whose macros (None, Bool, ...) would break it.
#include <gtest/gtest.h>

#include "linux/x11_selection_owner.h"
#include "linux/x11_selection_reader.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "x11/private_display.h"
#include "x11/selection_owner.h"

namespace nimbrel::linux_desktop {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<const std::string> body(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

std::string pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + i * 11 % 26);
    return text;
}

// Another program asking for the clipboard in plain Xlib, step by step, so that a test can
// make it stop half-way as a hung program would.
class Requestor {
  public:
    Requestor() {
        display_ = XOpenDisplay(nullptr);
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(display_, window_, PropertyChangeMask);
    }
    ~Requestor() { XCloseDisplay(display_); }
    Requestor(const Requestor&) = delete;
    Requestor& operator=(const Requestor&) = delete;

    Atom atom(const char* name) { return XInternAtom(display_, name, False); }
    Window window() const { return window_; }
    Display* display() const { return display_; }

    // Asks for `target` into `property`: the property the owner answered with (None: it
    // refused), or None after five seconds without an answer.
    Atom ask(const char* target, Atom property) {
        XConvertSelection(display_, atom("CLIPBOARD"), atom(target), property, window_,
                          CurrentTime);
        XFlush(display_);
        XEvent event;
        return next_event(SelectionNotify, event) ? event.xselection.property : None;
    }

    // The property's type and bytes, deleted once read when `take`.
    std::pair<Atom, std::string> read(Atom property, bool take = true) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long left = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display_, window_, property, 0, 64 * 1024 * 1024, take ? True : False,
                           AnyPropertyType, &type, &format, &count, &left, &data);
        std::string bytes;
        if (data != nullptr) {
            bytes.assign(reinterpret_cast<const char*>(data),
                         count * (format / 8 == 4 ? sizeof(long) : format / 8));
            XFree(data);
        }
        XFlush(display_);
        return {type, bytes};
    }

    // Waits for an event of `type` on its window, five seconds at most.
    bool next_event(int type, XEvent& event) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(display_) > 0) {
                XNextEvent(display_, &event);
                if (event.type == type) return true;
            }
            pollfd readable{ConnectionNumber(display_), POLLIN, 0};
            (void)poll(&readable, 1, 20);
        }
        return false;
    }

  private:
    Display* display_ = nullptr;
    Window window_ = None;
};

class SelectionOwnerTest : public testing::OnPrivateDisplay {
  protected:
    void SetUp() override {
        OnPrivateDisplay::SetUp();
        if (IsSkipped()) return;
        auto opened = X11SelectionOwner::open("", 300ms);
        ASSERT_TRUE(opened) << opened.error();
        owner = std::move(*opened);
        auto reading = X11SelectionReader::open("", 2s);
        ASSERT_TRUE(reading) << reading.error();
        reader = std::move(*reading);
    }

    std::string fetched(std::string_view target, std::size_t cap = 64 * 1024 * 1024) {
        auto answer = reader->fetch(target, cap);
        if (!answer) return "<failure>";
        if (!*answer) return "<refused>";
        return (*answer)->type + ":" + (*answer)->bytes;
    }

    std::unique_ptr<X11SelectionOwner> owner;
    std::unique_ptr<X11SelectionReader> reader;
};

TEST_F(SelectionOwnerTest, AnswersItsTargetsTheirBodiesAndRefusesTheRest) {
    ASSERT_TRUE(owner->own("CLIPBOARD", {{"UTF8_STRING", "", body("grüße")},
                                         {"TEXT", "UTF8_STRING", body("grüße")},
                                         {"text/html", "", body("<b>grüße</b>")}}));
    EXPECT_TRUE(owner->owns("CLIPBOARD"));
    EXPECT_FALSE(owner->owns("PRIMARY"));
    auto targets = reader->fetch("TARGETS", 4096);
    ASSERT_TRUE(targets && *targets);
    EXPECT_EQ((*targets)->atoms, (std::vector<std::string>{"TARGETS", "TIMESTAMP", "MULTIPLE",
                                                           "UTF8_STRING", "TEXT", "text/html"}));
    EXPECT_EQ(fetched("UTF8_STRING"), "UTF8_STRING:grüße");
    EXPECT_EQ(fetched("TEXT"), "UTF8_STRING:grüße");
    EXPECT_EQ(fetched("text/html"), "text/html:<b>grüße</b>");
    EXPECT_EQ(fetched("image/png"), "<refused>");
}

TEST_F(SelectionOwnerTest, ALargeBodyGoesInPiecesAndAStalledRequestorHoldsUpNobody) {
    const std::string large = pattern(3 * 1024 * 1024 + 17);
    ASSERT_TRUE(owner->own("CLIPBOARD", {{"image/png", "", body(large)}}));

    // A program that asks, gets the announcement of pieces, and never reads on.
    Requestor stalled;
    const Atom property = stalled.atom("STALLED");
    ASSERT_EQ(stalled.ask("image/png", property), property);
    EXPECT_EQ(stalled.read(property, /*take=*/false).first, stalled.atom("INCR"));
    EXPECT_EQ(owner->transfers_in_progress(), 1U);

    // Meanwhile another program gets the whole body, and the same again.
    EXPECT_EQ(fetched("image/png"), "image/png:" + large);
    EXPECT_EQ(fetched("image/png"), "image/png:" + large);

    // The stalled one is dropped once it has been silent for the limit.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (owner->transfers_in_progress() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(owner->transfers_in_progress(), 0U);
}

TEST_F(SelectionOwnerTest, MultipleAnswersEachPairAndMarksTheRefusedOnes) {
    ASSERT_TRUE(owner->own(
        "CLIPBOARD", {{"UTF8_STRING", "", body("one")}, {"text/html", "", body("<i>two</i>")}}));
    Requestor requestor;
    const Atom pairs_property = requestor.atom("PAIRS");
    const Atom first = requestor.atom("FIRST");
    const Atom second = requestor.atom("SECOND");
    const Atom third = requestor.atom("THIRD");
    const long pairs[] = {long(requestor.atom("UTF8_STRING")), long(first),
                          long(requestor.atom("image/png")),   long(second),
                          long(requestor.atom("text/html")),   long(third)};
    XChangeProperty(requestor.display(), requestor.window(), pairs_property,
                    requestor.atom("ATOM_PAIR"), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(pairs), 6);
    ASSERT_EQ(requestor.ask("MULTIPLE", pairs_property), pairs_property);
    const auto [type, answered] = requestor.read(pairs_property);
    EXPECT_EQ(type, requestor.atom("ATOM_PAIR"));
    ASSERT_EQ(answered.size(), 6 * sizeof(long));
    const auto* atoms = reinterpret_cast<const long*>(answered.data());
    EXPECT_EQ(
        std::vector<long>(atoms, atoms + 6),
        (std::vector<long>{pairs[0], long(first), pairs[2], long(None), pairs[4], long(third)}));
    EXPECT_EQ(requestor.read(first).second, "one");
    EXPECT_EQ(requestor.read(third).second, "<i>two</i>");
}

TEST_F(SelectionOwnerTest, AnotherProgramTakingTheSelectionEndsTheOwnershipUntilTakenAgain) {
    ASSERT_TRUE(owner->own("CLIPBOARD", {{"UTF8_STRING", "", body("mine")}}));
    {
        testing::SelectionOwner other(testing::SelectionOwner::Mode::serve, "theirs");
        ASSERT_TRUE(other.owns());
        EXPECT_FALSE(owner->owns("CLIPBOARD"));
    }
    ASSERT_TRUE(owner->own("CLIPBOARD", {{"UTF8_STRING", "", body("mine again")}}));
    EXPECT_TRUE(owner->owns("CLIPBOARD"));
    EXPECT_EQ(fetched("UTF8_STRING"), "UTF8_STRING:mine again");
}

// A clipboard manager as desktops run one: asked to save the clipboard, it reads the text from
// the owner and then says it has it.
class ClipboardManager {
  public:
    ClipboardManager() : thread_([this] { serve(); }) {
        while (!ready_.load())
            std::this_thread::sleep_for(1ms);
    }
    ~ClipboardManager() {
        stop_ = true;
        thread_.join();
    }
    std::string saved() const {
        const std::lock_guard lock(mutex_);
        return saved_;
    }

  private:
    void serve() {
        Requestor self;
        XSetSelectionOwner(self.display(), self.atom("CLIPBOARD_MANAGER"), self.window(),
                           CurrentTime);
        XSync(self.display(), False);
        ready_ = true;
        while (!stop_.load()) {
            XEvent event;
            if (XPending(self.display()) == 0) {
                pollfd readable{ConnectionNumber(self.display()), POLLIN, 0};
                (void)poll(&readable, 1, 20);
                continue;
            }
            XNextEvent(self.display(), &event);
            if (event.type != SelectionRequest ||
                event.xselectionrequest.target != self.atom("SAVE_TARGETS")) {
                continue;
            }
            const XSelectionRequestEvent request = event.xselectionrequest;
            const Atom copy = self.atom("COPY");
            if (self.ask("UTF8_STRING", copy) == copy) {
                const std::lock_guard lock(mutex_);
                saved_ = self.read(copy).second;
            }
            XEvent done{};
            done.xselection.type = SelectionNotify;
            done.xselection.requestor = request.requestor;
            done.xselection.selection = request.selection;
            done.xselection.target = request.target;
            done.xselection.property = request.property;
            done.xselection.time = request.time;
            XSendEvent(self.display(), request.requestor, False, NoEventMask, &done);
            XFlush(self.display());
        }
    }

    std::atomic<bool> ready_{false};
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::string saved_;
    std::thread thread_;
};

TEST_F(SelectionOwnerTest, TheClipboardManagerGetsACopyBeforeTheProgramEnds) {
    ASSERT_TRUE(owner->own("CLIPBOARD", {{"UTF8_STRING", "", body("keep me")}}));
    EXPECT_FALSE(owner->hand_to_clipboard_manager(2s));  // none runs yet: nothing to wait for
    const ClipboardManager manager;
    EXPECT_TRUE(owner->hand_to_clipboard_manager(5s));
    EXPECT_EQ(manager.saved(), "keep me");
}

}  // namespace
}  // namespace nimbrel::linux_desktop
