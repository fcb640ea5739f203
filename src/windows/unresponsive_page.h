#pragma once

#include <chrono>

namespace nimbrel::windows_desktop {

// Whether a page whose renderer the web view reports as unresponsive is to be drawn afresh.
// The runtime repeats the report every few seconds for as long as the renderer is busy (a
// loaded machine, a long task in the page): a reload at the first report would throw away
// the page's state for a moment's delay. Only a renderer that stays unresponsive for
// kPatience is given up on; a gap of kStreakGap between reports means it answered meanwhile.
class UnresponsivePage {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kPatience = std::chrono::seconds(30);
    static constexpr Clock::duration kStreakGap = std::chrono::seconds(15);

    // One report at `now`: true when the page is to be reloaded (the streak then starts over).
    bool reported(Clock::time_point now) {
        if (!in_streak_ || now - last_ > kStreakGap) first_ = now;
        in_streak_ = true;
        last_ = now;
        if (now - first_ < kPatience) return false;
        in_streak_ = false;
        return true;
    }

  private:
    bool in_streak_ = false;
    Clock::time_point first_{};  // the streak's first report
    Clock::time_point last_{};
};

}  // namespace nimbrel::windows_desktop
