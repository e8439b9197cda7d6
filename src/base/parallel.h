// Work shared out over the cores the process may run on: the steps after the walk (the cross
// reference, the suggestions) hand numbered tasks to a few threads and wait for all of them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

// How many threads a step after the walk may use: VEXLINK_STEP_THREADS when set (1: the
// calling thread alone; the tests force several on any machine), else the cores the process
// may run on (sched_getaffinity). At least 1, at most 16.
unsigned StepThreads();

// Runs task(number, worker) once for every number below count, on up to threads threads (the
// calling one among them; worker < threads tells them apart, for what each keeps of its own),
// and returns when all have ended: no thread is left running. Tasks are taken in the order of
// their numbers, task 0 by the calling thread (what it allocates comes from the caller's own
// heap, which the steps before it have left free memory in). A task that throws stops the tasks not
// yet begun; once every thread has ended, the exception of the lowest task number is thrown again
// (JobCancelled, std::bad_alloc), as the calling thread alone would have thrown it. A thread that
// cannot be started leaves its share to the others.
template <typename Task>
void RunTasks(std::size_t count, unsigned threads, Task task) {
    if (count == 0) return;
    std::vector<std::exception_ptr> errors(count);
    std::atomic<std::size_t> next{1};  // task 0 is the calling thread's
    std::atomic<bool> failed{false};
    auto run = [&](std::size_t number, unsigned worker) {
        try {
            task(number, worker);
        } catch (...) {
            errors[number] = std::current_exception();
            failed.store(true, std::memory_order_relaxed);
        }
    };
    auto work = [&](unsigned worker) {
        while (!failed.load(std::memory_order_relaxed)) {
            const std::size_t number = next.fetch_add(1, std::memory_order_relaxed);
            if (number >= count) return;
            run(number, worker);
        }
    };
    const auto helpers =
        static_cast<unsigned>(std::min<std::size_t>(count, std::max(threads, 1u)) - 1);
    std::vector<std::thread> started;
    try {
        started.reserve(helpers);
        for (unsigned w = 1; w <= helpers; ++w) started.emplace_back(work, w);
    } catch (const std::exception&) {
        // No thread (std::system_error) or no memory for one: those started share the rest.
    }
    run(0, 0);
    work(0);
    for (std::thread& t : started) t.join();
    for (std::exception_ptr& error : errors) {
        if (error) std::rethrow_exception(error);
    }
}
