/*
 * Derives a thread count from the environment or the usable cores, then clamps it.
 */
#include "base/parallel.h"

#include <sched.h>

#include <cstdlib>

unsigned StepThreads() {
    unsigned threads = 0;
    if (const char* text = std::getenv("VEXLINK_STEP_THREADS"); text != nullptr && *text) {
        // Text without a leading number gives 0, which the clamp raises to 1; 64 becomes 16.
        threads = static_cast<unsigned>(std::strtoul(text, nullptr, 10));
    } else {
        cpu_set_t cores;
        CPU_ZERO(&cores);
        if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) {
            threads = static_cast<unsigned>(CPU_COUNT(&cores));
        } else {
            threads = std::thread::hardware_concurrency();
        }
    }
    return std::clamp(threads, 1u, 16u);
}
