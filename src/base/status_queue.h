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
        bool wake = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // The one thread that drains waits only for an empty queue, or lingers for the end:
            // a wake-up per line would cost a switch of threads per line.
            const bool finished = message.Type() == StatusType::kFinished;
            wake = messages_.empty() || finished;
            finished_ = finished_ || finished;
            messages_.push_back(std::move(message));
        }
        if (wake) ready_.notify_one();
    }

    // Waits the time given, so that lines come in a few at a time, unless the job's Finished
    // message arrives first (or has arrived): a run's end is seen at once.
    void Linger(std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> guard(lock_);
        ready_.wait_for(guard, wait, [this] { return finished_; });
    }

    // The next message, or nothing when none arrived within the time given.
    std::optional<StatusMessage> Pop(std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> guard(lock_);
        if (!ready_.wait_for(guard, wait, [this] { return !messages_.empty(); })) return {};
        StatusMessage m = std::move(messages_.front());
        messages_.pop_front();
        return m;
    }

    // Every message waiting, moved to *out (which the caller passes empty), once one arrives
    // within the time given; false when none did.
    bool TakeAll(std::chrono::milliseconds wait, std::deque<StatusMessage>* out) {
        std::unique_lock<std::mutex> guard(lock_);
        if (!ready_.wait_for(guard, wait, [this] { return !messages_.empty(); })) return false;
        out->swap(messages_);
        return true;
    }

  private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<StatusMessage> messages_;
    bool finished_ = false;  // a Finished message was posted
};
