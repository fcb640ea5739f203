/*
 * Drives the show, toggle and event functions against MemoryDesktop, which records window
 * operations and page events. It is passed twice because it stands in for both the window and the
 * event side. The tests compare whole operation lists, so order matters as much as content.
 */
#include "shell/main_window.h"

#include <gtest/gtest.h>

#include "memory/memory_desktop.h"

namespace nimbrel {
namespace {

using Ops = std::vector<std::string>;
// Setting always-on-top and clearing it straight away raises the window without leaving it pinned
// above the others.
const Ops kShow = {"unminimize", "show", "set_focus", "always_on_top", "not_always_on_top"};

TEST(MainWindow, ShowRecordsTheWindowInFrontRaisesAndTellsThePage) {
    MemoryDesktop desktop;
    desktop.set_foreground(42);
    std::atomic<WindowHandle> previous{0};
    show_main_window(desktop, desktop, &previous);
    EXPECT_EQ(previous.load(), 42u);
    EXPECT_EQ(desktop.operations(), kShow);
    const auto state = desktop.window_state();
    EXPECT_TRUE(state.visible && state.focused && !state.always_on_top);
    ASSERT_EQ(desktop.events().size(), 1u);
    EXPECT_EQ(desktop.events()[0], (std::pair<std::string, std::string>{"nimbrel:shown", "null"}));

    // Failing operations are skipped over; the page still hears of it.
    desktop.fail_window_operations(true);
    show_main_window(desktop, desktop, nullptr);
    EXPECT_EQ(desktop.events().size(), 2u);
}

// Both queries are made in every case. Hiding needs both answers to be yes, and a minimised window
// is shown even when its other two flags are set.
TEST(MainWindow, ToggleHidesOnlyAVisibleFocusedWindow) {
    const struct {
        MemoryDesktop::WindowState state;
        bool fail;
        Ops expected;
    } cases[] = {
        {{.visible = true, .focused = true}, false, {"is_visible", "is_focused", "hide"}},
        {{.visible = true, .focused = false}, false, {}},
        {{.visible = false}, false, {}},
        {{.visible = true, .focused = true, .minimized = true}, false, {}},
        {{.visible = true, .focused = true}, true, {}},  // unanswerable queries: show
    };
    for (const auto& c : cases) {
        MemoryDesktop desktop;
        desktop.set_window_state(c.state);
        desktop.fail_window_operations(c.fail);
        toggle_main_window(desktop, desktop, nullptr);
        Ops expected = c.expected;
        // An empty list in the table stands for the show path: the two queries, then kShow. Only
        // that path sends the page an event; hiding sends none.
        if (expected.empty()) {
            expected = {"is_visible", "is_focused"};
            expected.insert(expected.end(), kShow.begin(), kShow.end());
        }
        EXPECT_EQ(desktop.operations(), expected);
        EXPECT_EQ(desktop.events().size(), expected.back() == "hide" ? 0u : 1u);
    }
}

TEST(MainWindow, ChangedEventCarriesTheKind) {
    MemoryDesktop desktop;
    emit_changed(desktop, "link");
    EXPECT_EQ(desktop.events()[0],
              (std::pair<std::string, std::string>{"nimbrel:changed", R"({"kind":"link"})"}));
}

}  // namespace
}  // namespace nimbrel
