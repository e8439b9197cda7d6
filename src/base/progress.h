// How far a running search has come, for a front end that shows it while the job works:
// counters the worker adds to and any thread may read.
#pragma once

#include <atomic>

struct ScanProgress {
    std::atomic<unsigned long> documents{0};      // documents read
    std::atomic<unsigned long> links{0};          // link occurrences found
    std::atomic<unsigned long> remoteStarted{0};  // remote checks handed to the checker
    std::atomic<unsigned long> remoteDone{0};     // of those, ended and filled in
};
