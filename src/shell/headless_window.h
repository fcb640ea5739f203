#pragma once

#include <mutex>

#include "platform/desktop.h"

namespace nimbrel {

// The main window of a program started with --headless: no window and no page, only the
// state a window would have, so that everything else (hotkeys, commands, the watcher) runs
// as it does with one. Events for the page go nowhere. Safe on any thread.
class HeadlessWindow final : public MainWindow {
  public:
    std::expected<bool, std::string> is_visible() override;
    std::expected<bool, std::string> is_focused() override;
    std::expected<void, std::string> unminimize() override { return {}; }
    std::expected<void, std::string> show() override;
    std::expected<void, std::string> hide() override;
    std::expected<void, std::string> set_focus() override;
    std::expected<void, std::string> set_always_on_top(bool) override { return {}; }
    std::expected<void, std::string> set_zoom(std::int64_t) override { return {}; }
    std::expected<void, std::string> emit(std::string_view, std::string_view) override {
        return {};
    }

  private:
    std::mutex mutex_;
    bool visible_ = false;
    bool focused_ = false;
};

}  // namespace nimbrel
