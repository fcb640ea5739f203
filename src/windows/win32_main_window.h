#pragma once

#include <windows.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/desktop.h"
#include "windows/window_work.h"

namespace nimbrel::windows_desktop {

// What fills the window's client area (the web view), told on the window thread.
class WindowContent {
  public:
    virtual ~WindowContent() = default;
    virtual void fit(const RECT& bounds) = 0;
    virtual void take_focus() = 0;
    // Draws the page at `zoom` times its normal size, now and whenever it is made again.
    virtual void set_zoom(double zoom) = 0;
    virtual void window_moved() = 0;
    // The window was shown (visible and not minimised) or hidden: a hidden page need not draw
    // or run its timers.
    virtual void shown(bool visible) = 0;
    // The window has stayed hidden for the release delay: what the content holds may go, to
    // come back on the next show.
    virtual void let_go() = 0;
};

// The one window: 760x580 logical pixels (at least 640x460) times the page's size, scaled for
// the monitor's DPI and following it from monitor to monitor, centred when created, no title
// bar but the system's resizing edges and shadow, no taskbar button, hidden until shown;
// closing it only hides it. Created on the window thread, whose message loop it needs; its
// operations may be called from any thread and run there.
class Win32MainWindow final : public MainWindow {
  public:
    static std::expected<std::unique_ptr<Win32MainWindow>, std::string> create(HICON icon);
    ~Win32MainWindow() override;
    Win32MainWindow(const Win32MainWindow&) = delete;
    Win32MainWindow& operator=(const Win32MainWindow&) = delete;

    HWND handle() const { return window_; }
    // Set on the window thread, once the content exists.
    void set_content(WindowContent* content);
    // Where `emit` sends the page's events; set before anything can emit.
    void set_event_sink(std::function<void(std::string_view, std::string_view)> sink) {
        event_sink_ = std::move(sink);
    }
    // Runs `work` on the window thread later; dropped when the window is gone.
    void post_to_window_thread(std::function<void()> work);
    // Lets the user move the window with the mouse button that is down now.
    void start_drag();
    // How long the window stays hidden before its content is let go; zero: never.
    void set_release_delay(std::chrono::milliseconds delay) { release_delay_ = delay; }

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

  private:
    Win32MainWindow() = default;
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    // Runs `work` on the window thread and waits for it.
    void run_on_window_thread(const std::function<void()>& work);
    void fit_content();
    void visibility_changed(bool visible);

    HWND owner_ = nullptr;
    HWND window_ = nullptr;
    WindowWork work_;  // what other threads hand to the window's thread
    WindowContent* content_ = nullptr;
    bool content_visible_ = false;  // what the content was last told
    double zoom_ = 1.0;             // window thread
    std::chrono::milliseconds release_delay_{0};
    std::function<void(std::string_view, std::string_view)> event_sink_;
};

}  // namespace nimbrel::windows_desktop
