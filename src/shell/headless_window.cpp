/*
 * Two flags under one mutex stand in for a real window: showing, hiding and focusing change what
 * the later queries answer.
 */
#include "shell/headless_window.h"

namespace nimbrel {

std::expected<bool, std::string> HeadlessWindow::is_visible() {
    const std::lock_guard lock(mutex_);
    return visible_;
}

std::expected<bool, std::string> HeadlessWindow::is_focused() {
    const std::lock_guard lock(mutex_);
    return visible_ && focused_;
}

std::expected<void, std::string> HeadlessWindow::show() {
    const std::lock_guard lock(mutex_);
    visible_ = true;
    return {};
}

std::expected<void, std::string> HeadlessWindow::hide() {
    const std::lock_guard lock(mutex_);
    visible_ = false;
    focused_ = false;
    return {};
}

std::expected<void, std::string> HeadlessWindow::set_focus() {
    const std::lock_guard lock(mutex_);
    // Focus requested while hidden is dropped, not remembered: a later show() still needs its own
    // set_focus().
    focused_ = visible_;
    return {};
}

}  // namespace nimbrel
