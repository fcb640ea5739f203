#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop.h"

namespace nimbrel {

// The main window, the focus and injected input, kept in memory. Tests set the state
// (which window is in front, how many injected events the system accepts, which window
// operation fails) and read back what the program did.
class MemoryDesktop final : public InputAccess, public MainWindow {
  public:
    struct WindowState {
        bool visible = false;
        bool focused = false;
        bool minimized = false;
        bool always_on_top = false;
    };

    // Test hooks.
    void set_foreground(WindowHandle window);
    void set_accepted_events(std::uint32_t accepted);  // of the four Ctrl+V events
    void set_window_state(WindowState state);
    void fail_window_operations(bool fail);  // every window operation fails
    WindowState window_state() const;
    std::vector<std::string> operations() const;  // window operations and input, in order
    std::vector<std::pair<std::string, std::string>> events() const;  // event, payload

    WindowHandle foreground_window() override;
    void activate_window(WindowHandle window) override;
    std::expected<void, std::string> send_paste_keys() override;

    std::expected<bool, std::string> is_visible() override;
    std::expected<bool, std::string> is_focused() override;
    std::expected<void, std::string> unminimize() override;
    std::expected<void, std::string> show() override;
    std::expected<void, std::string> hide() override;
    std::expected<void, std::string> set_focus() override;
    std::expected<void, std::string> set_always_on_top(bool on_top) override;
    std::expected<void, std::string> set_zoom(std::int64_t percent) override;
    std::expected<void, std::string> emit(std::string_view event,
                                          std::string_view payload_json) override;

    static constexpr WindowHandle kMainWindow = 0x4E42;  // the program's own window
    static constexpr std::string_view kFailure = "window operation failed";

  private:
    // Logs the operation; answers false when operations are set to fail.
    bool record(std::string operation);

    mutable std::mutex mutex_;
    WindowHandle foreground_ = 0;
    std::uint32_t accepted_events_ = 4;
    WindowState window_;
    bool fail_ = false;
    std::vector<std::string> operations_;
    std::vector<std::pair<std::string, std::string>> events_;
};

}  // namespace nimbrel
