#pragma once

#include <chrono>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "hotkeys/shortcut.h"
#include "platform/hotkey_registrar.h"

namespace nimbrel {

// The ids the two hotkeys are registered under; a press reports the id back.
inline constexpr int kMainHotkeyId = 0xB501;
inline constexpr int kPasteHotkeyId = 0xB502;

enum class HotkeyTarget { main, quick_paste };

inline constexpr std::string_view kHotkeyThreadNotReady = "快捷键线程未就绪";
inline constexpr std::string_view kHotkeyThreadEnded = "快捷键线程已退出";
inline constexpr std::string_view kHotkeyThreadNoAnswer = "快捷键线程无响应";
inline constexpr std::string_view kHotkeyThreadNotStarted = "无法启动全局快捷键线程";

using HotkeyAnswer = std::expected<void, std::string>;

class HotkeyReplySlot;  // the state one request and its answer share

// The hotkey thread's end of one request's answer. Dropping it unanswered tells the requester
// that no answer will come.
class HotkeyReply {
  public:
    explicit HotkeyReply(std::shared_ptr<HotkeyReplySlot> slot);
    HotkeyReply(HotkeyReply&& other) noexcept = default;
    HotkeyReply& operator=(HotkeyReply&& other) noexcept;
    HotkeyReply(const HotkeyReply&) = delete;
    HotkeyReply& operator=(const HotkeyReply&) = delete;
    ~HotkeyReply();

    // Takes the request on. False when the requester has stopped waiting: a change nobody
    // waits for would never be saved in the settings, so it must not be made either.
    bool take_on();
    // Delivers the answer; a requester that has stopped waiting never sees it.
    void send(HotkeyAnswer answer);

  private:
    void drop();
    std::shared_ptr<HotkeyReplySlot> slot_;
};

struct HotkeyRequest {
    HotkeyTarget target;
    HotkeySpec spec;  // already checked and lower-cased
    HotkeyReply reply;
};

// How commands reach the hotkey thread: a queue of change requests that any thread may add to,
// whether the thread is there to take them, and how to wake it. Only the hotkey thread
// registers hotkeys, so every change goes through here.
class HotkeyRequestChannel {
  public:
    // Queues the request and wakes the thread. Fails while the thread has not yet opened the
    // channel, and once it has closed it; the request is then dropped.
    std::expected<void, std::string> send(HotkeyRequest request);
    bool is_ready() const;
    // The thread has closed the channel, or ended before it ever opened it.
    bool has_ended() const;

    // The hotkey thread's side. `wake` makes the thread's wait return; it is called with the
    // channel's lock held, so close() guarantees that it is never called afterwards.
    void open(std::function<void()> wake);
    std::optional<HotkeyRequest> try_receive();
    // Requests still queued are dropped unanswered.
    void close();

    // Why a hotkey is not in force (another program holds it, ...), or nothing while it is;
    // kept by the hotkey thread for the page and the start-up message to tell the user.
    void note_problem(HotkeyTarget target, std::optional<std::string> problem);
    std::optional<std::string> problem(HotkeyTarget target) const;

  private:
    mutable std::mutex mutex_;
    bool ready_ = false;
    bool ended_ = false;
    std::optional<std::string> main_problem_;
    std::optional<std::string> quick_paste_problem_;
    std::function<void()> wake_;
    std::deque<HotkeyRequest> queue_;
};

// Asks the hotkey thread to register `spec` for `target` in place of the current hotkey, and
// waits at most `timeout` for its answer. On a time-out the request is withdrawn unless the
// thread has already taken it on.
std::expected<void, std::string> request_hotkey_change(
    HotkeyRequestChannel& channel, HotkeyTarget target, HotkeySpec spec,
    std::chrono::milliseconds timeout = std::chrono::seconds(3));

// What a press of each hotkey does; both run on the hotkey thread.
struct HotkeyActions {
    std::function<void()> main;         // shows or hides the window
    std::function<void()> quick_paste;  // pastes the pinned entry
};

// The hotkey thread's work: owns the two registrations, acts on presses and serves change
// requests. run() returns when the registrar can deliver nothing more.
class HotkeyThread {
  public:
    HotkeyThread(HotkeyRegistrar& registrar, HotkeyActions actions, HotkeySpec main,
                 HotkeySpec quick_paste, std::shared_ptr<HotkeyRequestChannel> requests);

    // Registers both hotkeys (a failure leaves that hotkey off until a request sets it, and is
    // noted on the channel), opens the channel, then serves until the registrar closes. The
    // channel is closed on return.
    void run();

  private:
    struct RegisteredHotkey {
        HotkeySpec spec;
        HotkeyRegistration registration;
    };
    using Slot = std::optional<RegisteredHotkey>;

    std::expected<void, std::string> register_in(Slot& slot, int id, const HotkeySpec& spec);
    // Tells the channel whether `target`'s hotkey is in force after `last_try`, or why not.
    void note_state(HotkeyTarget target, const Slot& slot, const HotkeyAnswer& last_try);
    void serve_requests();

    HotkeyRegistrar& registrar_;
    const HotkeyActions actions_;
    HotkeySpec main_spec_;
    HotkeySpec quick_paste_spec_;
    const std::shared_ptr<HotkeyRequestChannel> requests_;
    // Only this thread touches the slots.
    Slot main_slot_;
    Slot quick_paste_slot_;
};

// Makes the registrar on the hotkey thread itself; nothing (no hotkeys) is allowed.
using MakeHotkeyRegistrar = std::function<std::unique_ptr<HotkeyRegistrar>()>;

// Starts the hotkey thread, detached; it makes its registrar on itself, because system
// hotkeys belong to the thread that registers them.
std::expected<void, std::string> start_hotkey_thread(
    MakeHotkeyRegistrar make_registrar, HotkeyActions actions, HotkeySpec main,
    HotkeySpec quick_paste, std::shared_ptr<HotkeyRequestChannel> requests);

// Start-up gives the thread this long to open its channel, then goes on in any case.
void wait_until_ready(const HotkeyRequestChannel& channel,
                      std::chrono::milliseconds limit = std::chrono::seconds(1));

}  // namespace nimbrel
