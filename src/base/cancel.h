// Cancelling a running search: the front end sets the token, the worker's poll points throw.
#pragma once

#include <atomic>

// Thrown by a poll point that finds its job cancelled, and caught only at the top of the
// worker, where the job's exit steps run. The levels in between release what they hold on the
// way out (every handle has an owner).
struct JobCancelled {};

class CancelToken {
  public:
    void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    // A poll point: ends the job by throwing JobCancelled when it has been cancelled.
    void ThrowIfCancelled() const {
        if (Cancelled()) throw JobCancelled{};
    }

  private:
    std::atomic<bool> cancelled_{false};
};
