// The notification-area icon when the taskbar is late (Explorer still starting at login), with
// the shell's icon calls recorded in place of Shell_NotifyIconW.
#include "windows/win32_tray.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace nimbrel::windows_desktop {
namespace {

using namespace std::chrono_literals;

// A taskbar that refuses the icon until it is ready.
struct LateTaskbar {
    int refusals = 0;
    std::vector<DWORD> calls = {};
    bool placed = false;

    TaskbarAccess access(std::chrono::milliseconds patience, std::chrono::milliseconds retry) {
        return TaskbarAccess{.notify = [this](DWORD action, NOTIFYICONDATAW*) -> BOOL {
                                 calls.push_back(action);
                                 if (action == NIM_ADD && refusals > 0) {
                                     --refusals;
                                     return FALSE;
                                 }
                                 if (action == NIM_ADD) placed = true;
                                 return action != NIM_MODIFY || placed;
                             },
                             .patience = patience,
                             .retry_every = retry};
    }
};

TEST(Win32Tray, ALateTaskbarIsWaitedForAndTheIconGoesWithTheTray) {
    LateTaskbar taskbar{.refusals = 2, .calls = {}, .placed = false};
    auto tray = Win32Tray::create({[] {}, [] {}}, "en", taskbar.access(60s, 20ms));
    ASSERT_TRUE(tray) << tray.error();
    // Each refused add is followed by a look whether it arrived after all.
    EXPECT_EQ(taskbar.calls,
              (std::vector<DWORD>{NIM_ADD, NIM_MODIFY, NIM_ADD, NIM_MODIFY, NIM_ADD}));
    tray->reset();
    EXPECT_EQ(taskbar.calls.back(), static_cast<DWORD>(NIM_DELETE));
}

TEST(Win32Tray, TheTaskbarAnnouncingItselfEndsTheWaitAtOnce) {
    LateTaskbar taskbar{.refusals = 1, .calls = {}, .placed = false};
    std::thread announcer([] {
        HWND window = nullptr;
        for (int i = 0; i < 500 && window == nullptr; ++i) {
            std::this_thread::sleep_for(10ms);
            window = ::FindWindowW(Win32Tray::kTrayWindowClass, nullptr);
        }
        ::PostMessageW(window, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    });
    const auto start = std::chrono::steady_clock::now();
    // The next try would come only after ten minutes.
    auto tray = Win32Tray::create({[] {}, [] {}}, "en", taskbar.access(20min, 10min));
    announcer.join();
    ASSERT_TRUE(tray) << tray.error();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5min);
}

TEST(Win32Tray, ATaskbarThatNeverComesStopsTheStartWithTheReason) {
    LateTaskbar taskbar{.refusals = 1000, .calls = {}, .placed = false};
    const auto tray = Win32Tray::create({[] {}, [] {}}, "en", taskbar.access(300ms, 50ms));
    ASSERT_FALSE(tray);
    EXPECT_TRUE(tray.error().starts_with("无法创建托盘图标: ")) << tray.error();
    EXPECT_GE(taskbar.calls.size(), 4U);
}

}  // namespace
}  // namespace nimbrel::windows_desktop
