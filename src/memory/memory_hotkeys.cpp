/*
 * Grants key combinations from one shared table and queues wake reasons for each registrar. A
 * press looks up the grab, and deliver puts the reason in its owner's queue, from which wait takes
 * it. One mutex, the table's, guards the grabs and the queues of all registrars on it; find and
 * deliver do not lock and rely on their caller having done so.
 */
#include "memory/memory_hotkeys.h"

#include <algorithm>

namespace nimbrel {

bool MemoryHotkeys::same_keys(const HotkeyRegistration& a, const HotkeyRegistration& b) {
    // Only these four bits decide a match, so Alt+V with a no-repeat flag and Alt+V without it are
    // the same combination.
    constexpr std::uint32_t kHeldKeys = kModAlt | kModControl | kModShift | kModWin;
    return (a.modifiers & kHeldKeys) == (b.modifiers & kHeldKeys) && a.virtual_key == b.virtual_key;
}

// The pointer goes into grabs_, so it is good only until the vector next changes and only while
// the lock is held.
MemoryHotkeys::Grab* MemoryHotkeys::find(const HotkeyRegistration& keys) {
    const auto found = std::ranges::find_if(
        grabs_, [&keys](const Grab& grab) { return same_keys(grab.keys, keys); });
    return found == grabs_.end() ? nullptr : &*found;
}

void MemoryHotkeys::hold_for_other_program(HotkeyRegistration keys) {
    const std::lock_guard lock(mutex_);
    // A combination already held stays with its holder. The null owner marks the other program,
    // and the id 0 is just a filler.
    if (find(keys) == nullptr) grabs_.push_back(Grab{nullptr, 0, keys});
}

void MemoryHotkeys::release_for_other_program(HotkeyRegistration keys) {
    const std::lock_guard lock(mutex_);
    std::erase_if(grabs_, [&keys](const Grab& grab) {
        // The owner check keeps a registrar's grab on the same keys from being removed.
        return grab.owner == nullptr && same_keys(grab.keys, keys);
    });
}

bool MemoryHotkeys::press(HotkeyRegistration keys) {
    const std::lock_guard lock(mutex_);
    const Grab* grab = find(keys);
    if (grab == nullptr || grab->owner == nullptr) return false;
    // The owner is still alive here: its destructor removes its grabs under this same mutex.
    grab->owner->deliver({HotkeyWakeReason::Kind::pressed, grab->id});
    return true;
}

MemoryHotkeyRegistrar::MemoryHotkeyRegistrar(std::shared_ptr<MemoryHotkeys> system)
    : system_(std::move(system)) {}

// Frees the combinations for other registrars and makes sure no later press reaches a destroyed
// owner.
MemoryHotkeyRegistrar::~MemoryHotkeyRegistrar() {
    const std::lock_guard lock(system_->mutex_);
    std::erase_if(system_->grabs_,
                  [this](const MemoryHotkeys::Grab& grab) { return grab.owner == this; });
}

void MemoryHotkeyRegistrar::deliver(HotkeyWakeReason reason) {
    pending_.push_back(reason);
    // Signalled with the mutex held; a waiter goes on only once the caller releases it.
    delivered_.notify_all();
}

bool MemoryHotkeyRegistrar::press(int id) {
    const std::lock_guard lock(system_->mutex_);
    const bool held = std::ranges::any_of(system_->grabs_, [this, id](const auto& grab) {
        return grab.owner == this && grab.id == id;
    });
    if (held) deliver({HotkeyWakeReason::Kind::pressed, id});
    return held;
}

void MemoryHotkeyRegistrar::close() {
    const std::lock_guard lock(system_->mutex_);
    // Stays set for good. What is already queued is kept, and wait hands it out before it reports
    // closed.
    closed_ = true;
    delivered_.notify_all();
}

void MemoryHotkeyRegistrar::fail_next_register(std::string error) {
    const std::lock_guard lock(system_->mutex_);
    next_register_error_ = std::move(error);
}

void MemoryHotkeyRegistrar::fail_next_unregister(std::string error) {
    const std::lock_guard lock(system_->mutex_);
    next_unregister_error_ = std::move(error);
}

std::map<int, HotkeyRegistration> MemoryHotkeyRegistrar::registered() const {
    const std::lock_guard lock(system_->mutex_);
    std::map<int, HotkeyRegistration> out;
    for (const MemoryHotkeys::Grab& grab : system_->grabs_) {
        // Ids are unique within a registrar, as register_hotkey sees to, so emplace drops no
        // entry.
        if (grab.owner == this) out.emplace(grab.id, grab.keys);
    }
    return out;
}

std::vector<std::string> MemoryHotkeyRegistrar::calls() const {
    const std::lock_guard lock(system_->mutex_);
    return calls_;
}

std::expected<void, std::string> MemoryHotkeyRegistrar::register_hotkey(int id,
                                                                        std::uint32_t modifiers,
                                                                        std::uint32_t virtual_key) {
    const std::lock_guard lock(system_->mutex_);
    calls_.push_back("register " + std::to_string(id));
    // A prepared error comes before the real checks and is used up by this call, whether or not
    // the registration would have worked.
    if (next_register_error_) {
        std::string error = std::move(*next_register_error_);
        next_register_error_.reset();
        return std::unexpected(std::move(error));
    }
    const HotkeyRegistration keys{modifiers, virtual_key};
    // Ids clash only within one registrar: two registrars may both use id 1. Keys clash across the
    // whole table.
    const bool id_in_use = std::ranges::any_of(system_->grabs_, [this, id](const auto& grab) {
        return grab.owner == this && grab.id == id;
    });
    // Asking again for a combination this registrar already holds fails too, even under a new id.
    if (id_in_use || system_->find(keys) != nullptr) {
        return std::unexpected(std::string(MemoryHotkeys::kAlreadyRegistered));
    }
    // Keeps the modifiers as given, including bits same_keys ignores, so registered() returns what
    // was asked for.
    system_->grabs_.push_back(MemoryHotkeys::Grab{this, id, keys});
    return {};
}

std::expected<void, std::string> MemoryHotkeyRegistrar::unregister_hotkey(int id) {
    const std::lock_guard lock(system_->mutex_);
    calls_.push_back("unregister " + std::to_string(id));
    if (next_unregister_error_) {
        std::string error = std::move(*next_unregister_error_);
        next_unregister_error_.reset();
        return std::unexpected(std::move(error));
    }
    // Matching the owner as well keeps another registrar's grab with the same id.
    const auto removed = std::erase_if(system_->grabs_, [this, id](const auto& grab) {
        return grab.owner == this && grab.id == id;
    });
    if (removed == 0) return std::unexpected(std::string(MemoryHotkeys::kNotRegistered));
    return {};
}

HotkeyWakeReason MemoryHotkeyRegistrar::wait() {
    std::unique_lock lock(system_->mutex_);
    // The condition is tested before sleeping, so a reason queued earlier is not missed, and again
    // after each wake-up, which may be spurious.
    delivered_.wait(lock, [this] { return !pending_.empty() || closed_; });
    // Reached only when closed and drained. With a press of id 1 followed by close, the first wait
    // returns the press, and the second and later ones return closed.
    if (pending_.empty()) return {HotkeyWakeReason::Kind::closed, 0};
    const HotkeyWakeReason reason = pending_.front();
    pending_.pop_front();
    return reason;
}

// Queues behind earlier presses and does not overtake them; the 0 is a filler, since no hotkey is
// meant.
void MemoryHotkeyRegistrar::post_wake() {
    const std::lock_guard lock(system_->mutex_);
    deliver({HotkeyWakeReason::Kind::woken, 0});
}

}  // namespace nimbrel
