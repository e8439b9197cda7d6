// Helpers of the hostile tests: run a batch scan over a tree and read its outcome.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_tree.h"

struct ScanRun {
    RunResult result;
    double seconds = 0;  // wall time of the whole batch run
};

// Runs `vexlink --batch` with a profile in tree's root: server root = the tree, document root
// = tree/docs, plus the extra profile lines. With asUser set and the test running as root, the
// scan runs as the unprivileged user 65534 (so that file modes apply to it); the tree must then
// be readable for that user.
inline ScanRun ScanTree(const TempTree& tree, const std::string& extraProfile = "",
                        const std::vector<std::string>& extraArgs = {}, bool asUser = false,
                        int limitSeconds = 240) {
    tree.Write("Vexlink.INI", "[Vexlink]\nServerRoot=" + tree.Root() +
                                  "\nDocumentRoot=" + tree.Path("docs") +
                                  "\nServerURL=http://www.example.org\n" + extraProfile);
    std::vector<std::string> args;
    std::string program = VEXLINK_BINARY;
    if (asUser && geteuid() == 0) {
        program = "/usr/bin/setpriv";
        args = {"--reuid=65534", "--regid=65534", "--clear-groups", VEXLINK_BINARY};
    }
    // Every status line, unless the test asks for the quiet output.
    bool quiet = std::find(extraArgs.begin(), extraArgs.end(), "--quiet") != extraArgs.end();
    for (const char* a : {"--batch", quiet ? "--quiet" : "--verbose", "--data-dir"}) {
        args.emplace_back(a);
    }
    args.push_back(tree.Root());
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    auto start = std::chrono::steady_clock::now();
    ScanRun run;
    run.result = RunProgram(program, args, limitSeconds);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

// The scan ended by itself, with its Finished and Summary lines, and no sanitizer spoke.
inline void ExpectFinished(const ScanRun& run) {
    const RunResult& r = run.result;
    EXPECT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.err;
    EXPECT_NE(r.out.find("] Finished\n"), std::string::npos) << r.out.substr(0, 4000);
    EXPECT_NE(r.out.find("\nSummary: "), std::string::npos);
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
}

// A count of the Summary line, such as SummaryCount(out, "documents"); -1 when absent.
inline long SummaryCount(const std::string& out, const std::string& what) {
    std::size_t s = out.rfind("Summary: ");
    if (s == std::string::npos) return -1;
    std::size_t w = out.find(" " + what, s);
    if (w == std::string::npos) return -1;
    std::size_t b = out.rfind(' ', w - 1);
    b = b == std::string::npos || b < s ? s : b + 1;
    return std::strtol(out.c_str() + b, nullptr, 10);
}

// Number of times text occurs in out.
inline int Occurrences(const std::string& out, const std::string& text) {
    int n = 0;
    for (std::size_t p = out.find(text); p != std::string::npos; p = out.find(text, p + 1)) ++n;
    return n;
}
