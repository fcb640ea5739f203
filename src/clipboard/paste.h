#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <string>

#include "platform/desktop.h"

namespace nimbrel {

// Time for the window in front to take the focus back before the keystroke arrives.
inline constexpr std::chrono::milliseconds kPasteDelay{180};

using Sleeper = std::function<void(std::chrono::milliseconds)>;
void sleep_for(std::chrono::milliseconds duration);

// Hides the main window, gives the focus back to the window in front before, waits, and
// types Ctrl+V there. Fails when the keys could not reach a window (the platform's words).
std::expected<void, std::string> paste_into_previous_window(
    MainWindow& window, InputAccess& input, const std::atomic<WindowHandle>& previous_foreground,
    const Sleeper& sleep = sleep_for);

}  // namespace nimbrel
