// A status sink for a front end without windows: the worker posts, the main thread drains in
// posting order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "scan/job.h"

class StatusQueue : public StatusSink {
public:
    struct Message {
        ULONG mp1;
        std::uintptr_t mp2;
    };

    bool Post(ULONG mp1, std::uintptr_t mp2) override {
        {
            std::lock_guard<std::mutex> guard(lock_);
            messages_.push_back({mp1, mp2});
        }
        ready_.notify_one();
        return true;
    }

    // The next message, or nothing when none arrived within the time given.
    std::optional<Message> Pop(std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> guard(lock_);
        if (!ready_.wait_for(guard, wait, [this] { return !messages_.empty(); })) return {};
        Message m = messages_.front();
        messages_.pop_front();
        return m;
    }

private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<Message> messages_;
};
