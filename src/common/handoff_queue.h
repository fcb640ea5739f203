#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace nimbrel {

// Hands items from one thread to another in order. The queue holds at most `max_bytes` of
// items by the sizes its callers give, except that it always takes one item when it is
// empty: a sender that would go beyond waits for the receiver instead.
template <typename T>
class HandoffQueue {
  public:
    explicit HandoffQueue(std::size_t max_bytes) : max_bytes_(max_bytes) {}

    void push(T item, std::size_t bytes) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return items_.empty() || held_bytes_ + bytes <= max_bytes_; });
        items_.emplace_back(std::move(item), bytes);
        held_bytes_ += bytes;
        arrived_.notify_one();
    }

    // Waits for an item, and takes every item waiting, in order.
    std::vector<T> pop_all() {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [&] { return !items_.empty(); });
        return take_all();
    }

    // The same, waiting at most `longest`: nothing when no item came by then.
    std::vector<T> pop_all_for(std::chrono::milliseconds longest) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, longest, [&] { return !items_.empty(); })) return {};
        return take_all();
    }

  private:
    // The caller holds mutex_.
    std::vector<T> take_all() {
        std::vector<T> taken;
        taken.reserve(items_.size());
        for (auto& waiting : items_)
            taken.push_back(std::move(waiting.first));
        items_.clear();
        held_bytes_ = 0;
        room_.notify_all();
        return taken;
    }

    const std::size_t max_bytes_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::condition_variable room_;
    std::deque<std::pair<T, std::size_t>> items_;
    std::size_t held_bytes_ = 0;
};

}  // namespace nimbrel
