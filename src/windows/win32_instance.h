#pragma once

#include <windows.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/win32_error.h"

namespace nimbrel::windows_desktop {

// The answer to a later start that waits for one (a command line): success and its text.
struct InstanceAnswer {
    bool ok = false;
    std::string text;
};
// Sends the answer, from any thread; only the first call counts.
using InstanceReply = std::function<void(InstanceAnswer)>;
// What a later start sent: its arguments. Runs on the thread of the message loop.
using SecondStartHandler = std::function<void(std::vector<std::string>, InstanceReply)>;

struct InstanceListener;

// One instance per user session: the named mutex "<identifier>-sim" tells whether one runs;
// the first one keeps a message-only window "<identifier>-siw" that a later plain start sends
// WM_COPYDATA to (which only ever shows the window), and a named pipe that only this user can
// open, on which command lines ask and get their answer (one request of at most 64 KiB, sent
// within 2 s; at most 8 callers at a time). The window also runs work handed to the loop's
// thread (post).
class WindowsInstance {
  public:
    // An error only when the mutex cannot be made at all.
    static std::expected<WindowsInstance, std::string> claim(std::string_view identifier);
    WindowsInstance(WindowsInstance&&) noexcept;
    ~WindowsInstance();

    bool is_first() const { return window_ != nullptr || first_; }
    // A later plain start: asks the first instance to show its window, true once it did.
    bool hand_over() const;
    // The first instance: from now on later starts reach `handler`. Call on the thread that
    // runs the message loop.
    std::expected<void, std::string> listen(SecondStartHandler handler);
    // Runs `work` on the message loop's thread.
    void post(std::function<void()> work) const;

  private:
    WindowsInstance(std::wstring identifier, UniqueHandle mutex, bool first);

    std::wstring identifier_;
    UniqueHandle mutex_;
    bool first_ = false;
    HWND window_ = nullptr;
    InstanceListener* listener_ = nullptr;
};

// The command pipe's name for this user: it carries the user's identifier.
std::expected<std::wstring, std::string> command_pipe_name(std::string_view identifier);

// A command line's way to the running instance: its answer, or nothing when none runs.
std::optional<InstanceAnswer> ask_running_instance(std::string_view identifier,
                                                   const std::vector<std::string>& arguments);

}  // namespace nimbrel::windows_desktop
