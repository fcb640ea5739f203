#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace nimbrel {

// Runs `work` on a thread of its own and waits for its result for `longest` at most: nothing
// when it takes longer. For a call that another program or the network can hold up and that
// cannot be cancelled; the thread ends whenever the call does, and its late result is dropped.
template <typename Work>
auto finish_within(std::chrono::milliseconds longest, Work work)
    -> std::optional<decltype(work())> {
    using Result = decltype(work());
    auto result = std::make_shared<std::promise<Result>>();
    auto finished = result->get_future();
    std::thread([result, work = std::move(work)]() mutable { result->set_value(work()); }).detach();
    if (finished.wait_for(longest) != std::future_status::ready) return std::nullopt;
    return finished.get();
}

}  // namespace nimbrel
