#include "hotkeys/hotkey_thread.h"

#include <condition_variable>
#include <system_error>
#include <thread>

#include "platform/thread_name.h"

namespace nimbrel {

// One request's answer, shared by the requester and the hotkey thread. Either side may go
// away first.
class HotkeyReplySlot {
  public:
    // The requester's wait: the answer, or nothing when none came in time or the thread dropped
    // the request. A request not yet taken on is withdrawn when the time is up.
    std::optional<HotkeyAnswer> await(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout,
                          [this] { return state_ == State::answered || state_ == State::dropped; });
        if (state_ == State::answered) return std::move(answer_);
        if (state_ == State::waiting) state_ = State::withdrawn;
        return std::nullopt;
    }

    bool take_on() {
        const std::lock_guard lock(mutex_);
        if (state_ != State::waiting) return false;
        state_ = State::taken;
        return true;
    }

    void finish(std::optional<HotkeyAnswer> answer) {
        {
            const std::lock_guard lock(mutex_);
            if (state_ != State::waiting && state_ != State::taken) return;
            state_ = answer ? State::answered : State::dropped;
            answer_ = std::move(answer);
        }
        changed_.notify_all();
    }

  private:
    enum class State { waiting, taken, answered, dropped, withdrawn };
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::waiting;
    std::optional<HotkeyAnswer> answer_;
};

HotkeyReply::HotkeyReply(std::shared_ptr<HotkeyReplySlot> slot) : slot_(std::move(slot)) {}

HotkeyReply& HotkeyReply::operator=(HotkeyReply&& other) noexcept {
    if (this != &other) {
        drop();
        slot_ = std::move(other.slot_);
    }
    return *this;
}

HotkeyReply::~HotkeyReply() {
    drop();
}

bool HotkeyReply::take_on() {
    return slot_ != nullptr && slot_->take_on();
}

void HotkeyReply::send(HotkeyAnswer answer) {
    if (slot_ == nullptr) return;
    slot_->finish(std::move(answer));
    slot_.reset();
}

void HotkeyReply::drop() {
    if (slot_ == nullptr) return;
    slot_->finish(std::nullopt);
    slot_.reset();
}

void HotkeyRequestChannel::note_problem(HotkeyTarget target, std::optional<std::string> problem) {
    const std::lock_guard lock(mutex_);
    (target == HotkeyTarget::main ? main_problem_ : quick_paste_problem_) = std::move(problem);
}

std::optional<std::string> HotkeyRequestChannel::problem(HotkeyTarget target) const {
    const std::lock_guard lock(mutex_);
    return target == HotkeyTarget::main ? main_problem_ : quick_paste_problem_;
}

std::expected<void, std::string> HotkeyRequestChannel::send(HotkeyRequest request) {
    const std::lock_guard lock(mutex_);
    if (!ready_) return std::unexpected(std::string(kHotkeyThreadNotReady));
    if (ended_) return std::unexpected(std::string(kHotkeyThreadEnded));
    queue_.push_back(std::move(request));
    if (wake_) wake_();
    return {};
}

bool HotkeyRequestChannel::is_ready() const {
    const std::lock_guard lock(mutex_);
    return ready_ && !ended_;
}

bool HotkeyRequestChannel::has_ended() const {
    const std::lock_guard lock(mutex_);
    return ended_;
}

void HotkeyRequestChannel::open(std::function<void()> wake) {
    const std::lock_guard lock(mutex_);
    if (ended_) return;
    wake_ = std::move(wake);
    ready_ = true;
}

std::optional<HotkeyRequest> HotkeyRequestChannel::try_receive() {
    const std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    HotkeyRequest request = std::move(queue_.front());
    queue_.pop_front();
    return request;
}

void HotkeyRequestChannel::close() {
    std::deque<HotkeyRequest> dropped;
    {
        const std::lock_guard lock(mutex_);
        ended_ = true;
        wake_ = nullptr;
        dropped.swap(queue_);
    }
    // The waiting requesters learn here that no answer will come.
}

std::expected<void, std::string> request_hotkey_change(HotkeyRequestChannel& channel,
                                                       HotkeyTarget target, HotkeySpec spec,
                                                       std::chrono::milliseconds timeout) {
    auto slot = std::make_shared<HotkeyReplySlot>();
    if (auto sent = channel.send(HotkeyRequest{target, std::move(spec), HotkeyReply(slot)});
        !sent) {
        return sent;
    }
    std::optional<HotkeyAnswer> answer = slot->await(timeout);
    if (!answer) return std::unexpected(std::string(kHotkeyThreadNoAnswer));
    return std::move(*answer);
}

HotkeyThread::HotkeyThread(HotkeyRegistrar& registrar, HotkeyActions actions, HotkeySpec main,
                           HotkeySpec quick_paste, std::shared_ptr<HotkeyRequestChannel> requests)
    : registrar_(registrar),
      actions_(std::move(actions)),
      main_spec_(std::move(main)),
      quick_paste_spec_(std::move(quick_paste)),
      requests_(std::move(requests)) {}

void HotkeyThread::run() {
    // However the loop ends, requesters must learn that nobody serves them any more, and the
    // registrar must not be woken once it is gone.
    struct CloseOnExit {
        HotkeyRequestChannel& channel;
        ~CloseOnExit() { channel.close(); }
    } close_on_exit{*requests_};

    // A hotkey that cannot be had at start stays off until the user picks another; the
    // user is told why. The channel opens after this, so that whoever waits for it to be
    // ready also finds both hotkeys' states.
    note_state(HotkeyTarget::main, main_slot_, register_in(main_slot_, kMainHotkeyId, main_spec_));
    note_state(HotkeyTarget::quick_paste, quick_paste_slot_,
               register_in(quick_paste_slot_, kPasteHotkeyId, quick_paste_spec_));
    requests_->open([&registrar = registrar_] { registrar.post_wake(); });

    for (;;) {
        const HotkeyWakeReason reason = registrar_.wait();
        switch (reason.kind) {
            case HotkeyWakeReason::Kind::closed:
                return;
            case HotkeyWakeReason::Kind::woken:
                serve_requests();
                break;
            case HotkeyWakeReason::Kind::pressed:
                if (reason.id == kMainHotkeyId && actions_.main) {
                    actions_.main();
                } else if (reason.id == kPasteHotkeyId && actions_.quick_paste) {
                    actions_.quick_paste();
                }
                break;
        }
    }
}

void HotkeyThread::note_state(HotkeyTarget target, const Slot& slot, const HotkeyAnswer& last_try) {
    // In force (the new hotkey, or the old one kept or put back), or off for this try's reason.
    std::optional<std::string> problem;
    if (!slot && !last_try) problem = last_try.error();
    requests_->note_problem(target, std::move(problem));
}

std::expected<void, std::string> HotkeyThread::register_in(Slot& slot, int id,
                                                           const HotkeySpec& spec) {
    const auto registration = resolve_hotkey(spec);
    if (!registration) return std::unexpected(registration.error());
    if (slot) {
        if (auto released = registrar_.unregister_hotkey(id); !released) return released;
        slot.reset();
    }
    if (auto registered =
            registrar_.register_hotkey(id, registration->modifiers, registration->virtual_key);
        !registered) {
        return std::unexpected("注册失败（可能被其它程序占用）：" + registered.error());
    }
    slot = RegisteredHotkey{spec, *registration};
    return {};
}

void HotkeyThread::serve_requests() {
    // One wake-up may stand for several requests, or for none left.
    while (std::optional<HotkeyRequest> request = requests_->try_receive()) {
        if (!request->reply.take_on()) continue;
        const bool main = request->target == HotkeyTarget::main;
        Slot& slot = main ? main_slot_ : quick_paste_slot_;
        const int id = main ? kMainHotkeyId : kPasteHotkeyId;
        const Slot fallback = slot;
        HotkeyAnswer answer = register_in(slot, id, request->spec);
        // When the old hotkey was released but the new one could not be had, the old one comes
        // back. When the attempt failed before releasing it, it is still in force as it was.
        if (!answer && fallback && !slot) (void)register_in(slot, id, fallback->spec);
        note_state(request->target, slot, answer);
        request->reply.send(std::move(answer));
    }
}

namespace {

void serve_hotkeys(const MakeHotkeyRegistrar& make_registrar, HotkeyActions actions,
                   HotkeySpec main, HotkeySpec quick_paste,
                   const std::shared_ptr<HotkeyRequestChannel>& requests) {
    std::unique_ptr<HotkeyRegistrar> registrar;
    if (make_registrar) registrar = make_registrar();
    if (registrar == nullptr) {
        requests->close();
        return;
    }
    HotkeyThread(*registrar, std::move(actions), std::move(main), std::move(quick_paste), requests)
        .run();
}

}  // namespace

std::expected<void, std::string> start_hotkey_thread(
    MakeHotkeyRegistrar make_registrar, HotkeyActions actions, HotkeySpec main,
    HotkeySpec quick_paste, std::shared_ptr<HotkeyRequestChannel> requests) {
    try {
        std::thread([make_registrar = std::move(make_registrar), actions = std::move(actions),
                     main = std::move(main), quick_paste = std::move(quick_paste),
                     requests = std::move(requests)]() mutable {
            name_this_thread("global-shortcut");
            serve_hotkeys(make_registrar, std::move(actions), std::move(main),
                          std::move(quick_paste), requests);
        }).detach();
    } catch (const std::system_error&) {
        return std::unexpected(std::string(kHotkeyThreadNotStarted));
    }
    return {};
}

void wait_until_ready(const HotkeyRequestChannel& channel, std::chrono::milliseconds limit) {
    constexpr std::chrono::milliseconds kStep{10};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!channel.is_ready() && !channel.has_ended() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kStep);
    }
}

}  // namespace nimbrel
