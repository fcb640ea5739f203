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
    if (const WindowHandle previous = previous_foreground.load(); previous != 0) {
        input.activate_window(previous);
    }
    sleep(kPasteDelay);
    constexpr std::uint32_t kEvents = 4;
    const std::uint32_t injected = input.send_paste_keys();
    if (injected != kEvents) {
        return std::unexpected("SendInput 仅注入 " + std::to_string(injected) + "/" +
                               std::to_string(kEvents) + " 个事件（目标窗口可能拒绝模拟输入）");
    }
    return {};
}

}  // namespace nimbrel
