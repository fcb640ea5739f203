#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace nimbrel::windows_desktop {

// Work handed to a window's thread from other threads. The window message that announces it
// carries nothing: any program on the desktop can post or send messages to the window, so
// what runs is only ever taken from this queue, never from a message's parameters.
class WindowWork {
  public:
    void push(std::function<void()> work) {
        const std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(work));
    }

    // Runs what is waiting, in order, on the window's thread. One piece is taken at a time,
    // without the lock: a piece may run a message loop of its own, which comes back here.
    void run_waiting() {
        for (;;) {
            std::function<void()> work;
            {
                const std::lock_guard lock(mutex_);
                if (waiting_.empty()) return;
                work = std::move(waiting_.front());
                waiting_.pop_front();
            }
            work();
        }
    }

  private:
    std::mutex mutex_;
    std::deque<std::function<void()>> waiting_;
};

}  // namespace nimbrel::windows_desktop
