/*
 * Simulates the main window and keyboard input with a few flags, a foreground handle and two logs,
 * all behind one mutex. The MainWindow operations other than emit pass through record, which logs
 * the name and then says whether to go on, so a failed operation shows in the log but changes no
 * state. Focus lives in both window_.focused and foreground_, and a call that gives the main
 * window focus sets the two together.
 */
#include "memory/memory_desktop.h"

#include <algorithm>

namespace nimbrel {

void MemoryDesktop::set_foreground(WindowHandle window) {
    const std::lock_guard lock(mutex_);
    foreground_ = window;
    // Any handle other than kMainWindow, 0 included, takes the focus from the main window.
    window_.focused = window == kMainWindow;
}

void MemoryDesktop::set_accepted_events(std::uint32_t accepted) {
    const std::lock_guard lock(mutex_);
    accepted_events_ = accepted;
}

void MemoryDesktop::set_window_state(WindowState state) {
    const std::lock_guard lock(mutex_);
    window_ = state;
    if (state.focused) foreground_ = kMainWindow;
}

void MemoryDesktop::fail_window_operations(bool fail) {
    const std::lock_guard lock(mutex_);
    fail_ = fail;
}

MemoryDesktop::WindowState MemoryDesktop::window_state() const {
    const std::lock_guard lock(mutex_);
    return window_;
}

std::vector<std::string> MemoryDesktop::operations() const {
    const std::lock_guard lock(mutex_);
    return operations_;
}

std::vector<std::pair<std::string, std::string>> MemoryDesktop::events() const {
    const std::lock_guard lock(mutex_);
    return events_;
}

// Expects the caller to hold mutex_, which is not recursive: locking again here would deadlock.
// The entry is added before fail_ is consulted, so failed attempts are logged too.
bool MemoryDesktop::record(std::string operation) {
    operations_.push_back(std::move(operation));
    return !fail_;
}

WindowHandle MemoryDesktop::foreground_window() {
    const std::lock_guard lock(mutex_);
    return foreground_;
}

// Does not go through record, so fail_ has no effect on it. Activating kMainWindow logs "activate
// 20034", the handle in decimal.
void MemoryDesktop::activate_window(WindowHandle window) {
    const std::lock_guard lock(mutex_);
    operations_.push_back("activate " + std::to_string(window));
    foreground_ = window;
    window_.focused = window == kMainWindow;
}

std::expected<void, std::string> MemoryDesktop::send_paste_keys() {
    const std::lock_guard lock(mutex_);
    operations_.push_back("ctrl+v");
    // The shortcut consists of four events, so a larger setting is capped: 2 is passed on as 2, 9
    // as 4.
    return paste_keys_taken(std::min<std::uint32_t>(accepted_events_, 4));
}

std::expected<bool, std::string> MemoryDesktop::is_visible() {
    const std::lock_guard lock(mutex_);
    if (!record("is_visible")) return std::unexpected(std::string(kFailure));
    return window_.visible;
}

std::expected<bool, std::string> MemoryDesktop::is_focused() {
    const std::lock_guard lock(mutex_);
    if (!record("is_focused")) return std::unexpected(std::string(kFailure));
    // The stored flag alone is not enough: after set_focus on a hidden window this still answers
    // false, until show makes it visible.
    return window_.focused && window_.visible && !window_.minimized;
}

std::expected<void, std::string> MemoryDesktop::unminimize() {
    const std::lock_guard lock(mutex_);
    if (!record("unminimize")) return std::unexpected(std::string(kFailure));
    window_.minimized = false;
    return {};
}

std::expected<void, std::string> MemoryDesktop::show() {
    const std::lock_guard lock(mutex_);
    if (!record("show")) return std::unexpected(std::string(kFailure));
    window_.visible = true;
    return {};
}

std::expected<void, std::string> MemoryDesktop::hide() {
    const std::lock_guard lock(mutex_);
    if (!record("hide")) return std::unexpected(std::string(kFailure));
    window_.visible = false;
    // A hidden window cannot keep the focus, and no other window is chosen, so the foreground
    // becomes 0. If another window was in front, it stays there.
    if (window_.focused) {
        window_.focused = false;
        foreground_ = 0;
    }
    return {};
}

// Neither shows nor restores the window; a caller that wants is_focused to answer true needs show
// and unminimize as well where they apply.
std::expected<void, std::string> MemoryDesktop::set_focus() {
    const std::lock_guard lock(mutex_);
    if (!record("set_focus")) return std::unexpected(std::string(kFailure));
    window_.focused = true;
    foreground_ = kMainWindow;
    return {};
}

std::expected<void, std::string> MemoryDesktop::set_always_on_top(bool on_top) {
    const std::lock_guard lock(mutex_);
    // The log entry's name carries the argument, so a test can tell the two directions apart.
    if (!record(on_top ? "always_on_top" : "not_always_on_top")) {
        return std::unexpected(std::string(kFailure));
    }
    window_.always_on_top = on_top;
    return {};
}

// The percentage is kept only in the log, as in "zoom 125"; WindowState has no field for it.
std::expected<void, std::string> MemoryDesktop::set_zoom(std::int64_t percent) {
    const std::lock_guard lock(mutex_);
    if (!record("zoom " + std::to_string(percent))) return std::unexpected(std::string(kFailure));
    return {};
}

// Goes to its own log and succeeds even when window operations are set to fail. Both views are
// copied into strings, so the caller's buffers may go afterwards.
std::expected<void, std::string> MemoryDesktop::emit(std::string_view event,
                                                     std::string_view payload_json) {
    const std::lock_guard lock(mutex_);
    events_.emplace_back(event, payload_json);
    return {};
}

}  // namespace nimbrel
