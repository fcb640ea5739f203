#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace nimbrel {

// A top-level window of any program; 0 means none.
using WindowHandle = std::uint64_t;

// Keyboard focus and injected input.
class InputAccess {
  public:
    virtual ~InputAccess() = default;
    virtual WindowHandle foreground_window() = 0;
    // Brings the window to the front with the keyboard focus; the result is not checked.
    virtual void activate_window(WindowHandle window) = 0;
    // Types the system's paste keystroke into the window with the focus, four key events in one
    // go (Ctrl+V on Windows). Fails, in words for the user, when the keys cannot reach a
    // window: a paste that reached nobody is never a success.
    virtual std::expected<void, std::string> send_paste_keys() = 0;
};

// The answer for a paste of which the system took `injected` of its `events` key events.
inline std::expected<void, std::string> paste_keys_taken(std::uint32_t injected,
                                                         std::uint32_t events = 4) {
    if (injected == events) return {};
    return std::unexpected("SendInput 仅注入 " + std::to_string(injected) + "/" +
                           std::to_string(events) + " 个事件（目标窗口可能拒绝模拟输入）");
}

// The program's main window and the page inside it. Operations may run on any thread; the
// platform hands them to the thread that owns the window.
class MainWindow {
  public:
    virtual ~MainWindow() = default;
    virtual std::expected<bool, std::string> is_visible() = 0;
    virtual std::expected<bool, std::string> is_focused() = 0;
    virtual std::expected<void, std::string> unminimize() = 0;
    virtual std::expected<void, std::string> show() = 0;
    virtual std::expected<void, std::string> hide() = 0;
    virtual std::expected<void, std::string> set_focus() = 0;
    virtual std::expected<void, std::string> set_always_on_top(bool on_top) = 0;
    // Draws the page at `percent` of its normal size; the window grows or shrinks with it, so
    // the page keeps the room it is laid out for.
    virtual std::expected<void, std::string> set_zoom(std::int64_t percent) = 0;
    // Delivers an event to the page; `payload_json` is a JSON value.
    virtual std::expected<void, std::string> emit(std::string_view event,
                                                  std::string_view payload_json) = 0;
};

}  // namespace nimbrel
