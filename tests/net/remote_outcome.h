// The outcome of a remote check for the net tests: waits up to a minute for it to end, and
// fails the test (with an empty outcome to read on) when it does not.
#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "net/remote_checker.h"

inline const RemoteOutcome& Outcome(const RemoteChecker& checker, RemoteChecker::CheckId id) {
    const RemoteOutcome* outcome = checker.WaitFor(id, std::chrono::seconds(60));
    if (outcome == nullptr) {
        ADD_FAILURE() << "check " << id << " did not end";
        static const RemoteOutcome none;
        return none;
    }
    return *outcome;
}
