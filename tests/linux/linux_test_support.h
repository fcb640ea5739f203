#pragma once

#include <chrono>
#include <thread>

#include "linux/scoped_environment.h"

namespace nimbrel::testing {

using ScopedEnv = linux_desktop::ScopedEnvironmentValue;

// Waits for something another process does; gives up after a generous while so that a fault
// fails the test instead of hanging it.
template <typename Condition>
bool eventually(Condition condition) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace nimbrel::testing
