// RunTasks: every task once, on the threads asked for; a task's exception reaches the caller
// once every thread has ended; and StepThreads' bounds.
#include "base/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

#include "base/cancel.h"
#include "support/scoped_env.h"

namespace {

TEST(RunTasks, RunsEveryTaskOnceAndTask0OnTheCallingThread) {
    for (unsigned threads : {1u, 2u, 4u, 16u}) {
        SCOPED_TRACE(threads);
        std::vector<std::atomic<int>> runs(500);
        std::vector<std::thread::id> by(500);
        std::atomic<unsigned> highestWorker{0};
        RunTasks(runs.size(), threads, [&](std::size_t number, unsigned worker) {
            runs[number].fetch_add(1);
            by[number] = std::this_thread::get_id();
            unsigned seen = highestWorker.load();
            while (worker > seen && !highestWorker.compare_exchange_weak(seen, worker)) {
            }
        });
        for (const std::atomic<int>& n : runs) EXPECT_EQ(n.load(), 1);
        EXPECT_EQ(by[0], std::this_thread::get_id());
        EXPECT_LT(highestWorker.load(), threads);
        if (threads == 1) {
            for (const std::thread::id& id : by) EXPECT_EQ(id, std::this_thread::get_id());
        }
    }
}

// A helper's JobCancelled or std::bad_alloc reaches the caller as itself, after every task
// begun has ended; the tasks not yet begun are not begun.
TEST(RunTasks, AnExceptionOfAHelperReachesTheCallerAfterAllThreadsEnded) {
    const struct {
        const char* name;
        bool cancel;
    } kRows[] = {{"JobCancelled", true}, {"bad_alloc", false}};
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        std::atomic<int> begun{0};
        CancelToken cancel;
        auto task = [&](std::size_t number, unsigned) {
            begun.fetch_add(1);
            if (number == 0) {
                // The caller's task outlasts the throw of a helper's.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            } else if (number == 1) {
                if (!row.cancel) throw std::bad_alloc();
                cancel.Cancel();
            }
            cancel.ThrowIfCancelled();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        };
        if (row.cancel) {
            EXPECT_THROW(RunTasks(10000, 4, task), JobCancelled);
        } else {
            EXPECT_THROW(RunTasks(10000, 4, task), std::bad_alloc);
        }
        EXPECT_LT(begun.load(), 10000);
        // Every task begun has ended (or thrown): nothing runs on after the call.
        const int afterCall = begun.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(begun.load(), afterCall);
    }
}

TEST(StepThreadCount, TheOverrideIsBoundedToOneToSixteen) {
    const struct {
        const char* value;
        unsigned want;
    } kRows[] = {{"3", 3}, {"1", 1}, {"0", 1}, {"99", 16}};
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.value);
        ScopedEnvVar threads("VEXLINK_STEP_THREADS", row.value);
        EXPECT_EQ(StepThreads(), row.want);
    }
    ScopedEnvVar none("VEXLINK_STEP_THREADS", nullptr);
    EXPECT_GE(StepThreads(), 1u);
    EXPECT_LE(StepThreads(), 16u);
}

}  // namespace
