// A status sink for a front end without windows (and for tests): the worker posts, another
// thread drains in posting order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "base/status.h"

class StatusQueue : public StatusSink {
  public:
    void Post(StatusMessage message) override {
        bool wasEmpty = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            wasEmpty = messages_.empty();
            messages_.push_back(std::move(message));
        }
        // The one thread that drains waits only for an empty queue: a wake-up per line would
        // cost a switch of threads per line.
        if (wasEmpty) ready_.notify_one();
    }

    // The next message, or nothing when none arrived within the time given.
    std::optional<StatusMessage> Pop(std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> guard(lock_);
        if (!ready_.wait_for(guard, wait, [this] { return !messages_.empty(); })) return {};
        StatusMessage m = std::move(messages_.front());
        messages_.pop_front();
        return m;
    }

    // Whether a message is waiting now.
    bool HasMore() {
        std::lock_guard<std::mutex> guard(lock_);
        return !messages_.empty();
    }

  private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<StatusMessage> messages_;
};
