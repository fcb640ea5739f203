#include "common/handoff_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace nimbrel {
namespace {

using Taken = std::vector<std::string>;

TEST(HandoffQueue, KeepsTheOrderAndMakesASenderBeyondItsSizeWait) {
    HandoffQueue<std::string> queue(10);
    queue.push("first", 4);
    queue.push("second", 4);
    std::atomic<bool> third_in = false;
    std::thread sender([&] {
        queue.push("third", 4);  // 12 bytes would be held: waits for a receiver
        third_in = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(third_in);
    EXPECT_EQ(queue.pop_all(), (Taken{"first", "second"}));  // all that waits, in order
    sender.join();
    EXPECT_TRUE(third_in);
    EXPECT_EQ(queue.pop_all(), Taken{"third"});

    queue.push("larger than the whole queue", 100);  // an empty queue takes anything
    EXPECT_EQ(queue.pop_all(), Taken{"larger than the whole queue"});
}

}  // namespace
}  // namespace nimbrel
