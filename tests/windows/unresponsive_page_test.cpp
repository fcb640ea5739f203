#include "windows/unresponsive_page.h"

#include <gtest/gtest.h>

#include <vector>

namespace nimbrel::windows_desktop {
namespace {

using namespace std::chrono_literals;

// Reports at these seconds: which of them reload the page.
std::vector<int> reloads_at(std::vector<int> seconds) {
    UnresponsivePage page;
    std::vector<int> reloaded;
    for (const int at : seconds) {
        if (page.reported(UnresponsivePage::Clock::time_point(std::chrono::seconds(at)))) {
            reloaded.push_back(at);
        }
    }
    return reloaded;
}

TEST(UnresponsivePage, OnlyARendererThatStaysUnresponsiveIsReloaded) {
    // A busy moment: reports for 20 s, then quiet.
    EXPECT_EQ(reloads_at({0, 5, 10, 15, 20}), (std::vector<int>{}));
    // Reports every 5 s for 30 s: given up on once, then patience again.
    EXPECT_EQ(reloads_at({0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65}),
              (std::vector<int>{30, 65}));
    // A gap longer than 15 s: it answered meanwhile, and the new streak is counted afresh.
    EXPECT_EQ(reloads_at({0, 10, 20, 40, 50, 60, 70}), (std::vector<int>{70}));
}

}  // namespace
}  // namespace nimbrel::windows_desktop
