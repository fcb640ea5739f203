// The hotkey thread on the in-memory desktop: registrations, presses and change requests,
// with the thread body running on a thread of the test's own.
#include "hotkeys/hotkey_thread.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <future>
#include <thread>

#include "memory/memory_hotkeys.h"
#include "memory_world.h"
#include "shell/hotkey_actions.h"

namespace nimbrel {
namespace {

using namespace std::chrono_literals;
using Ops = std::vector<std::string>;
using Registered = std::map<int, HotkeyRegistration>;

// The fixture runs a HotkeyThread on `worker` and drives it from outside: presses go in through
// the in-memory registrar, change requests through the `requests` channel. Its tests read window
// and clipboard effects only after stop(), which closes the registrar and joins the worker, so
// that no press is still being handled. The later tests use the channel by itself, with the test
// playing the thread, or start the real thread through start_hotkey_thread() and wait for
// has_ended() instead of joining.
const Ops kShow = {"unminimize", "show", "set_focus", "always_on_top", "not_always_on_top"};
constexpr auto kPatience = 20s;  // only ever spent when something is broken

HotkeySpec hotkey(std::vector<std::string> modifiers, std::string key) {
    return HotkeySpec{std::move(modifiers), std::move(key)};
}

// The registration expected for a combination: the no-repeat flag is part of it, and the key is
// the code of the capital letter or digit. hotkey({"alt"}, "v") is thus expected to register as
// keys(kModAlt, 'V').
HotkeyRegistration keys(std::uint32_t modifiers, char key) {
    return HotkeyRegistration{kModNoRepeat | modifiers, static_cast<std::uint32_t>(key)};
}

const HotkeyRegistration kAltV = keys(kModAlt, 'V');
const HotkeyRegistration kAlt1 = keys(kModAlt, '1');
const Registered kDefaults = {{kMainHotkeyId, kAltV}, {kPasteHotkeyId, kAlt1}};

// The condition is checked before the deadline, so it runs at least once and a state already
// reached costs no sleep. It runs on the calling thread while others work, so it must read only
// what may be shared between threads.
template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Turns success into a text of its own, because error() may not be called on a result that holds a
// value. A change that wrongly succeeds then fails the comparison with a readable message.
std::string error_of(const std::expected<void, std::string>& result) {
    return result ? std::string("<success>") : result.error();
}

// MemoryWorld is a base class, so the store, desktop and clipboard outlive the members below and
// the thread that uses them.
class HotkeyThreadTest : public ::testing::Test, public testing::MemoryWorld {
  protected:
    // Also covers a test that left early on a failed ASSERT: destroying a std::thread that is
    // still joinable would end the whole program.
    ~HotkeyThreadTest() override { stop(); }

    // Runs the thread body with the default hotkeys, or the given ones, and waits until it
    // takes requests.
    void start(HotkeySpec main = hotkey({"alt"}, "v"), HotkeySpec quick = hotkey({"alt"}, "1")) {
        // The thread object is both built and run on the worker. The pause handed to the actions
        // only counts, so a quick paste takes no real waiting time and tests can check whether it
        // got as far as the pause.
        worker = std::thread([this, main = std::move(main), quick = std::move(quick)] {
            HotkeyThread(
                registrar,
                hotkey_actions(app, [this](std::chrono::milliseconds) { pauses.fetch_add(1); }),
                main, quick, requests)
                .run();
        });
        ASSERT_TRUE(eventually([this] { return requests->is_ready(); }));
    }
    // Start-up registration is done once both hotkeys are in.
    void start_with_both_registered() {
        start();
        ASSERT_TRUE(eventually([this] { return registrar.registered().size() == 2; }));
    }
    // Lets the thread handle everything delivered so far, then waits for it to end.
    void stop() {
        // Makes a second call harmless, as when a test has stopped the thread and the destructor
        // runs, and covers tests that never started it.
        if (!worker.joinable()) return;
        // Closing is what makes run() return; joining first would wait forever.
        registrar.close();
        worker.join();
    }
    // A quick-paste press that must leave no trace: no write, no window or input operation,
    // nothing remembered by the watcher.
    void expect_quick_paste_ignored() {
        // Starts and stops the thread itself, so callers prepare the state and the history
        // beforehand and must not have written to the clipboard.
        start_with_both_registered();
        ASSERT_TRUE(registrar.press(kPasteHotkeyId));
        stop();
        EXPECT_EQ(clipboard.writes(), 0u);
        EXPECT_TRUE(desktop.operations().empty());
        EXPECT_EQ(memory.snapshot(), WatcherMemory::Slots{});
    }
    // The new entry is taken from the back of the records. EXPECT is used because a gtest ASSERT
    // cannot stand in a function that returns a value. The entry counts as copied once from here
    // on.
    std::int64_t pin_text(std::string_view text) {
        EXPECT_TRUE(store->add_text(text, std::nullopt));
        const std::int64_t id = store->records().back().id;
        EXPECT_TRUE(settings->update([id](Settings& s) { s.pinned_id = id; }));
        return id;
    }
    // Blocks until the thread answers or kPatience runs out, so once it returns success the new
    // registration can be checked at once.
    std::expected<void, std::string> change(HotkeyTarget target, HotkeySpec wanted) {
        return request_hotkey_change(*requests, target, std::move(wanted), kPatience);
    }

    // `hotkeys` stands for the system shared by all programs and is pressed by combination;
    // `registrar` is this program's access to it and is pressed by id. The registrar is built from
    // `hotkeys`, so their order matters.
    std::shared_ptr<MemoryHotkeys> hotkeys = std::make_shared<MemoryHotkeys>();
    MemoryHotkeyRegistrar registrar{hotkeys};
    std::atomic<int> pauses{0};
    std::thread worker;
};

TEST_F(HotkeyThreadTest, StartUpRegistersBothHotkeys) {
    start_with_both_registered();
    stop();
    EXPECT_EQ(registrar.registered(), kDefaults);
    EXPECT_EQ(registrar.calls(), (Ops{"register " + std::to_string(kMainHotkeyId),
                                      "register " + std::to_string(kPasteHotkeyId)}));
}

TEST_F(HotkeyThreadTest, StartUpFailuresLeaveThatHotkeyOffUntilARequestSetsIt) {
    hotkeys->hold_for_other_program(kAlt1);
    start(hotkey({"Alt"}, "v"));  // a hand-edited file: modifiers must be lower case
    // The only call is the one for quick paste, which is refused because Alt+1 is held. "Alt" is
    // turned down by name and never reaches the registrar.
    ASSERT_TRUE(eventually([this] { return registrar.calls().size() == 1; }));
    EXPECT_TRUE(registrar.registered().empty());
    // Noted before the channel opens, for the page and the start-up message.
    EXPECT_TRUE(requests->problem(HotkeyTarget::main));
    EXPECT_EQ(requests->problem(HotkeyTarget::quick_paste),
              "注册失败（可能被其它程序占用）：Hot key is already registered");
    // Alt+1 is still held, so asking again fails and the noted problem stays. Each success below
    // clears the problem of its own target.
    EXPECT_FALSE(change(HotkeyTarget::quick_paste, hotkey({"alt"}, "1")));
    EXPECT_TRUE(requests->problem(HotkeyTarget::quick_paste));
    EXPECT_TRUE(change(HotkeyTarget::main, hotkey({"alt"}, "v")));
    EXPECT_TRUE(change(HotkeyTarget::quick_paste, hotkey({"alt"}, "2")));
    EXPECT_EQ(registrar.registered(),
              (Registered{{kMainHotkeyId, kAltV}, {kPasteHotkeyId, keys(kModAlt, '2')}}));
    EXPECT_EQ(requests->problem(HotkeyTarget::main), std::nullopt);
    EXPECT_EQ(requests->problem(HotkeyTarget::quick_paste), std::nullopt);
}

TEST_F(HotkeyThreadTest, MainPressTogglesTheWindow) {
    create_state();
    desktop.set_foreground(77);
    start_with_both_registered();
    ASSERT_TRUE(registrar.press(kMainHotkeyId));
    ASSERT_TRUE(hotkeys->press(kAltV));  // the combination as the user types it
    stop();
    // Ten operations: the first press makes two queries and the five steps of kShow, the second
    // makes the same two queries, finds the window visible and focused, and hides it.
    Ops expected = {"is_visible", "is_focused"};
    expected.insert(expected.end(), kShow.begin(), kShow.end());
    expected.insert(expected.end(), {"is_visible", "is_focused", "hide"});
    EXPECT_EQ(desktop.operations(), expected);
    EXPECT_EQ(desktop.events().size(), 1u);  // "nimbrel:shown"
    EXPECT_EQ(state.previous_foreground.load(), 77u);
}

// create_state() is left out on purpose: the main hotkey has to work without it, while quick paste
// does nothing.
TEST_F(HotkeyThreadTest, MainPressBeforeTheStateExistsStillShowsTheWindow) {
    start_with_both_registered();
    ASSERT_TRUE(registrar.press(kMainHotkeyId));
    stop();
    EXPECT_TRUE(desktop.window_state().visible);
    EXPECT_EQ(state.previous_foreground.load(), 0u);
}

TEST_F(HotkeyThreadTest, QuickPasteBeforeTheStateExistsDoesNothing) {
    // With an entry pinned, the absent state is the only reason left for nothing to happen.
    pin_text("pinned");
    start_with_both_registered();
    ASSERT_TRUE(registrar.press(kPasteHotkeyId));
    stop();
    EXPECT_EQ(clipboard.writes(), 0u);
    EXPECT_TRUE(desktop.operations().empty());
}

TEST_F(HotkeyThreadTest, QuickPasteWithNothingPinnedDoesNothing) {
    create_state();
    // An entry exists but none is pinned, so this also shows that quick paste does not fall back
    // to the newest one.
    ASSERT_TRUE(store->add_text("not pinned", std::nullopt));
    expect_quick_paste_ignored();
}

TEST_F(HotkeyThreadTest, QuickPasteOfADeletedEntryDoesNothing) {
    create_state();
    const std::int64_t id = pin_text("gone soon");
    ASSERT_TRUE(store->remove_item(id));
    expect_quick_paste_ignored();
}

TEST_F(HotkeyThreadTest, AQuickPasteThatReachesNobodyBringsTheWindowUpToSaySo) {
    create_state();
    pin_text("pinned text");
    desktop.set_foreground(77);
    // The desktop takes none of the simulated key events, which gives the "0" of "4" in the
    // message below.
    desktop.set_accepted_events(0);
    start_with_both_registered();
    ASSERT_TRUE(registrar.press(kPasteHotkeyId));
    stop();
    EXPECT_TRUE(desktop.window_state().visible);
    ASSERT_FALSE(desktop.events().empty());
    // The reason goes to the page with its code, for the page to say in the user's language.
    const auto [event, payload] = desktop.events().back();
    EXPECT_EQ(event, "nimbrel:error");
    // Compared as parsed JSON, so that the order of the keys and the spacing do not matter.
    EXPECT_EQ(
        nlohmann::json::parse(payload),
        nlohmann::json::parse(R"({"text":"SendInput 仅注入 0/4 个事件（目标窗口可能拒绝模拟输入）",
                  "code":"paste_keys_partial","params":{"sent":"0","total":"4"}})"));
}

TEST_F(HotkeyThreadTest, QuickPastePastesThePinnedEntryIntoTheWindowInFront) {
    create_state();
    const std::int64_t id = pin_text("pinned text");
    desktop.set_foreground(77);
    start_with_both_registered();
    ASSERT_TRUE(registrar.press(kPasteHotkeyId));
    stop();
    const ItemView view = *store->find_view(id);
    EXPECT_EQ(memory.snapshot().last_text_hash, view.content_hash);
    EXPECT_EQ(clipboard.content().text, "pinned text");
    EXPECT_EQ(view.copy_count, 2);  // captured once, used once
    EXPECT_EQ(state.previous_foreground.load(), 77u);
    // The main window is not focused, so window 77, the one in front, becomes the target. The
    // program's window is hidden and 77 activated before the keys are sent, or they could land in
    // the wrong window.
    EXPECT_EQ(desktop.operations(), (Ops{"is_focused", "hide", "activate 77", "ctrl+v"}));
    EXPECT_EQ(pauses.load(), 1);
    EXPECT_TRUE(desktop.events().empty());  // the window was never shown
}

TEST_F(HotkeyThreadTest, QuickPasteFromTheMainWindowGoesToTheWindowItWasOpenedFrom) {
    create_state();
    pin_text("pinned text");
    // The main window itself has the focus here, so the window in front is no use as a target; the
    // one remembered earlier is kept and pasted into.
    state.previous_foreground = 77;
    desktop.set_window_state({.visible = true, .focused = true});
    start_with_both_registered();
    ASSERT_TRUE(registrar.press(kPasteHotkeyId));
    stop();
    EXPECT_EQ(state.previous_foreground.load(), 77u);
    EXPECT_EQ(desktop.operations(), (Ops{"is_focused", "hide", "activate 77", "ctrl+v"}));
    EXPECT_FALSE(desktop.window_state().visible);
}

TEST_F(HotkeyThreadTest, QuickPasteStopsWhenTheClipboardWriteFails) {
    create_state();
    const std::int64_t id = pin_text("pinned text");
    clipboard.fail_next_write("busy");
    start_with_both_registered();
    ASSERT_TRUE(registrar.press(kPasteHotkeyId));
    stop();
    EXPECT_EQ(store->find_view(id)->copy_count, 1);
    // The write comes after the focus query and before hiding. Its failure therefore leaves the
    // window as it was, sends no keys and does not count as a use: copy_count stays at the 1 from
    // capturing.
    EXPECT_EQ(desktop.operations(), (Ops{"is_focused"}));
    EXPECT_EQ(pauses.load(), 0);
}

TEST_F(HotkeyThreadTest, AChangeReplacesTheHotkey) {
    create_state();
    start_with_both_registered();
    EXPECT_TRUE(change(HotkeyTarget::main, hotkey({"ctrl", "shift"}, "b")));
    EXPECT_EQ(registrar.registered().at(kMainHotkeyId), keys(kModControl | kModShift, 'B'));
    EXPECT_FALSE(hotkeys->press(kAltV));  // released
    EXPECT_TRUE(hotkeys->press(keys(kModControl | kModShift, 'B')));
    stop();
    EXPECT_TRUE(desktop.window_state().visible);
}

// A failed change must leave the old hotkey working, not just listed, so Alt+V is pressed
// afterwards as well.
TEST_F(HotkeyThreadTest, ACombinationHeldElsewhereFailsAndThePreviousHotkeyStays) {
    create_state();
    const HotkeyRegistration taken = keys(kModControl, 'K');
    hotkeys->hold_for_other_program(taken);
    start_with_both_registered();
    EXPECT_EQ(error_of(change(HotkeyTarget::main, hotkey({"ctrl"}, "k"))),
              "注册失败（可能被其它程序占用）：Hot key is already registered");
    EXPECT_EQ(registrar.registered(), kDefaults);
    EXPECT_TRUE(hotkeys->press(kAltV));  // the old hotkey still works
    stop();
    EXPECT_TRUE(desktop.window_state().visible);
}

// The clash is within the program: Alt+V belongs to the main hotkey, and the system refuses it
// with the same text as for another program's.
TEST_F(HotkeyThreadTest, QuickPasteOnTheMainCombinationFailsAndBothStay) {
    start_with_both_registered();
    EXPECT_EQ(error_of(change(HotkeyTarget::quick_paste, hotkey({"alt"}, "v"))),
              "注册失败（可能被其它程序占用）：Hot key is already registered");
    EXPECT_EQ(registrar.registered(), kDefaults);
}

TEST_F(HotkeyThreadTest, TheSameCombinationAgainSucceeds) {
    start_with_both_registered();
    EXPECT_TRUE(change(HotkeyTarget::main, hotkey({"alt"}, "v")));
    EXPECT_EQ(registrar.registered(), kDefaults);
    const std::string main_id = std::to_string(kMainHotkeyId);
    // Kept in one variable so that both iterators below come from the same list. The first two
    // calls are the start-up registrations and are skipped; what remains is a release followed by
    // a registration under the same id, even though the combination has not changed.
    const Ops calls = registrar.calls();
    EXPECT_EQ(Ops(calls.begin() + 2, calls.end()),
              (Ops{"unregister " + main_id, "register " + main_id}));
}

// Names are checked before anything is released. An unknown modifier or key therefore costs no
// registrar call and there is no moment without a hotkey.
TEST_F(HotkeyThreadTest, AnUnsupportedNameLeavesTheRegistrationAlone) {
    start_with_both_registered();
    EXPECT_EQ(error_of(change(HotkeyTarget::main, hotkey({"Alt"}, "v"))), "不支持的修饰键：Alt");
    EXPECT_EQ(error_of(change(HotkeyTarget::quick_paste, hotkey({"alt"}, "esc"))),
              "不支持的按键：esc");
    EXPECT_EQ(registrar.registered(), kDefaults);
    EXPECT_EQ(registrar.calls().size(), 2u);  // nothing released, nothing registered again
}

TEST_F(HotkeyThreadTest, ARefusedReleaseAnswersTheSystemsTextAndKeepsTheHotkey) {
    start_with_both_registered();
    registrar.fail_next_unregister("Access is denied");
    // The system's text is passed on as it is, without the prefix that failed registrations get.
    EXPECT_EQ(error_of(change(HotkeyTarget::main, hotkey({"ctrl"}, "b"))), "Access is denied");
    EXPECT_EQ(registrar.registered(), kDefaults);
    EXPECT_TRUE(change(HotkeyTarget::main, hotkey({"ctrl"}, "b")));  // the slot still knew it
}

TEST_F(HotkeyThreadTest, ARefusedRegistrationFallsBackToThePreviousHotkey) {
    start_with_both_registered();
    // Only the next registration fails, which is the new combination. Putting the previous one
    // back is a further call and succeeds, so both defaults are in place again.
    registrar.fail_next_register("Invalid window handle");
    EXPECT_EQ(error_of(change(HotkeyTarget::quick_paste, hotkey({"ctrl"}, "b"))),
              "注册失败（可能被其它程序占用）：Invalid window handle");
    EXPECT_EQ(registrar.registered(), kDefaults);
}

// start() is never called, so the channel has not been opened. The answer differs from the one
// given after a thread has run and ended.
TEST_F(HotkeyThreadTest, RequestsBeforeTheThreadIsReadyAreRefused) {
    EXPECT_EQ(error_of(change(HotkeyTarget::main, hotkey({"alt"}, "v"))), "快捷键线程未就绪");
}

TEST_F(HotkeyThreadTest, RequestsAfterTheThreadEndedAreRefused) {
    start_with_both_registered();
    stop();
    EXPECT_EQ(error_of(change(HotkeyTarget::main, hotkey({"alt"}, "v"))), "快捷键线程已退出");
}

TEST_F(HotkeyThreadTest, ManyRequestersAllGetTheirAnswers) {
    start_with_both_registered();
    constexpr int kRequesters = 8;
    std::vector<std::future<std::expected<void, std::string>>> answers;
    for (int i = 0; i < kRequesters; ++i) {
        const HotkeyTarget target = i % 2 == 0 ? HotkeyTarget::main : HotkeyTarget::quick_paste;
        // The keys run from 'a' to 'h', one for each requester, so no two requests can collide in
        // whatever order they are served.
        const std::string key(1, static_cast<char>('a' + i));
        answers.push_back(std::async(std::launch::async, [this, target, key] {
            return request_hotkey_change(*requests, target, hotkey({"ctrl", "alt"}, key),
                                         kPatience);
        }));
    }
    for (auto& answer : answers)
        EXPECT_TRUE(answer.get());
    const Registered now = registrar.registered();
    ASSERT_EQ(now.size(), 2u);
    // Which key wins depends on the order of serving, so only the modifiers are checked; they show
    // that the defaults were replaced.
    EXPECT_EQ(now.at(kMainHotkeyId).modifiers, kModNoRepeat | kModControl | kModAlt);
    EXPECT_EQ(now.at(kPasteHotkeyId).modifiers, kModNoRepeat | kModControl | kModAlt);
}

TEST_F(HotkeyThreadTest, ARequestWithdrawnAfterATimeOutIsNeverApplied) {
    create_state();
    pin_text("slow");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> pasting{false};
    // start() is not used because its pause returns at once. This one reports that it was reached
    // and then holds the thread inside a quick paste until `release` is set.
    worker = std::thread([this, released, &pasting] {
        HotkeyThread(registrar,
                     hotkey_actions(app,
                                    [released, &pasting](std::chrono::milliseconds) {
                                        pasting = true;
                                        released.wait();
                                    }),
                     hotkey({"alt"}, "v"), hotkey({"alt"}, "1"), requests)
            .run();
    });
    ASSERT_TRUE(eventually([this] { return registrar.registered().size() == 2; }));
    ASSERT_TRUE(registrar.press(kPasteHotkeyId));
    ASSERT_TRUE(eventually([&pasting] { return pasting.load(); }));  // the thread is busy

    // The thread is stuck in the pause, so 20 ms pass without an answer and the request is
    // withdrawn while still queued.
    EXPECT_EQ(
        error_of(request_hotkey_change(*requests, HotkeyTarget::main, hotkey({"ctrl"}, "b"), 20ms)),
        "快捷键线程无响应");
    release.set_value();
    EXPECT_TRUE(change(HotkeyTarget::quick_paste, hotkey({"alt"}, "2")));  // served after it
    // The request before this one was served later than the withdrawn one, so Alt+V still being
    // registered means that the change was skipped and is not merely waiting.
    EXPECT_EQ(registrar.registered().at(kMainHotkeyId), kAltV);
}

TEST(HotkeyRequestChannel, AThreadThatNeverAnswersTimesOut) {
    HotkeyRequestChannel channel;
    channel.open([] {});
    EXPECT_EQ(
        error_of(request_hotkey_change(channel, HotkeyTarget::main, hotkey({"alt"}, "v"), 20ms)),
        "快捷键线程无响应");
    // Timing out does not take the request off the queue; the receiver still gets it and must ask
    // take_on() before acting on it.
    std::optional<HotkeyRequest> late = channel.try_receive();
    ASSERT_TRUE(late);
    EXPECT_FALSE(late->reply.take_on());  // withdrawn
    late->reply.send({});                 // answering nobody is harmless
}

TEST(HotkeyRequestChannel, ADroppedReplyEndsTheWaitAtOnce) {
    HotkeyRequestChannel channel;
    channel.open([] {});
    auto answer = std::async(std::launch::async, [&channel] {
        return request_hotkey_change(channel, HotkeyTarget::quick_paste, hotkey({"alt"}, "1"),
                                     kPatience);
    });
    std::optional<HotkeyRequest> request;
    // The condition also does the receiving: it tries the queue again and again until the other
    // thread's request is there, and keeps it in `request`.
    ASSERT_TRUE(eventually([&] { return (request = channel.try_receive()).has_value(); }));
    request.reset();  // taken off the queue, never answered
    EXPECT_EQ(error_of(answer.get()), "快捷键线程无响应");
}

TEST(HotkeyRequestChannel, ClosingDropsQueuedRequestsUnanswered) {
    HotkeyRequestChannel channel;
    std::atomic<int> wakes{0};
    channel.open([&wakes] { ++wakes; });
    auto answer = std::async(std::launch::async, [&channel] {
        return request_hotkey_change(channel, HotkeyTarget::main, hotkey({"alt"}, "v"), kPatience);
    });
    // Closing before the request is queued would get it refused as sent to an ended thread, a
    // different answer from the one expected for a request that was waiting.
    ASSERT_TRUE(eventually([&wakes] { return wakes.load() > 0; }));  // queued
    channel.close();
    EXPECT_EQ(error_of(answer.get()), "快捷键线程无响应");
    EXPECT_FALSE(channel.is_ready());
    EXPECT_EQ(error_of(request_hotkey_change(channel, HotkeyTarget::main, hotkey({"alt"}, "v"))),
              "快捷键线程已退出");
}

TEST(HotkeyThreadStart, TheStartedThreadMakesItsRegistrarAndServesUntilItCloses) {
    testing::MemoryWorld world;
    auto hotkeys = std::make_shared<MemoryHotkeys>();
    // Brings the registrar's address out of the factory, since the registrar itself is owned by
    // the thread and the test needs it to close it.
    std::promise<MemoryHotkeyRegistrar*> made;
    auto registrar = made.get_future();
    world.app.platform.make_hotkey_registrar = [hotkeys,
                                                &made]() -> std::unique_ptr<HotkeyRegistrar> {
        auto own = std::make_unique<MemoryHotkeyRegistrar>(hotkeys);
        made.set_value(own.get());
        return own;
    };
    auto requests = world.requests;
    ASSERT_TRUE(start_hotkey_thread(world.app.platform.make_hotkey_registrar,
                                    hotkey_actions(world.app), hotkey({"alt"}, "v"),
                                    hotkey({"alt"}, "1"), requests));
    wait_until_ready(*requests, kPatience);
    EXPECT_TRUE(requests->is_ready());
    EXPECT_TRUE(
        request_hotkey_change(*requests, HotkeyTarget::main, hotkey({"alt"}, "q"), kPatience));
    EXPECT_TRUE(hotkeys->press(keys(kModAlt, 'Q')));
    registrar.get()->close();  // the registrar is the thread's: not touched after this
    // There is no thread object to join here, so the end is awaited through the channel before the
    // window is checked and `world` is destroyed.
    EXPECT_TRUE(eventually([&requests] { return requests->has_ended(); }));
    EXPECT_EQ(error_of(request_hotkey_change(*requests, HotkeyTarget::main, hotkey({"alt"}, "v"))),
              "快捷键线程已退出");
    EXPECT_TRUE(world.desktop.window_state().visible);
}

TEST(HotkeyThreadStart, WithoutARegistrarTheThreadEndsUnready) {
    testing::MemoryWorld world;
    // Starting still succeeds, because the factory's empty result only shows once the thread runs.
    // The channel is never opened, so later requests are told that the thread is not ready,
    // although it has ended.
    world.app.platform.make_hotkey_registrar = [] { return std::unique_ptr<HotkeyRegistrar>(); };
    auto requests = world.requests;
    ASSERT_TRUE(start_hotkey_thread(world.app.platform.make_hotkey_registrar,
                                    hotkey_actions(world.app), hotkey({"alt"}, "v"),
                                    hotkey({"alt"}, "1"), requests));
    wait_until_ready(*requests, kPatience);  // gives up as soon as the thread has ended
    EXPECT_TRUE(eventually([&requests] { return requests->has_ended(); }));
    EXPECT_EQ(error_of(request_hotkey_change(*requests, HotkeyTarget::main, hotkey({"alt"}, "v"))),
              "快捷键线程未就绪");
}

}  // namespace
}  // namespace nimbrel
