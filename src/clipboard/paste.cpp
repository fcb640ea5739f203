/*
 * Runs the paste in a fixed order, because the keys go to whichever window has the focus by then.
 */
#include "clipboard/paste.h"

#include <thread>

namespace nimbrel {

void sleep_for(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

std::expected<void, std::string> paste_into_previous_window(
    MainWindow& window, InputAccess& input, const std::atomic<WindowHandle>& previous_foreground,
    const Sleeper& sleep) {
    (void)window.hide();
    // Loaded once, so the window tested is the one activated; 0 means none, and activation is
    // skipped.
    if (const WindowHandle previous = previous_foreground.load(); previous != 0) {
        input.activate_window(previous);
    }
    sleep(kPasteDelay);
    return input.send_paste_keys();
}

}  // namespace nimbrel
