// Benchmark of the whole batch scan: generates synthetic sites of growing size and times
// "vexlink --batch --quiet" on each (best of three runs), with its CPU time and peak memory.
//
//   bench_scan [--links N] [--runs N] [DOCUMENTS ...]     (default: 1250 2500 5000 10000 20000)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "site_gen.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

// One run's figures, times in seconds. A status of -1 means that the program could not be started;
// otherwise it is the exit code, or 128 plus the signal number.
struct RunFigures {
    double wall = 0;
    double user = 0;
    double sys = 0;
    long maxRssKb = 0;
    int status = -1;
    std::string summary;
};

// Runs vexlink with its standard output in a file; rusage of the child from wait4.
RunFigures RunScan(const std::string& dataDir) {
    RunFigures f;
    std::string outFile = dataDir + "/out.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opens the file as descriptor 1 in the child only, so this process's own output is untouched;
    // O_TRUNC drops the previous run's text.
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::string program = VEXLINK_BINARY;
    std::vector<std::string> args = {program, "--batch", "--quiet", "--data-dir", dataDir};
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must stay unchanged until posix_spawn
    // has returned.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return f;
    int status = 0;
    struct rusage usage {};
    // wait4 gives the usage of this one child; getrusage with RUSAGE_CHILDREN would report the
    // largest peak memory of all children waited for so far.
    wait4(pid, &status, 0, &usage);
    f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.user = static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6;
    f.sys = static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6;
    f.maxRssKb = usage.ru_maxrss;
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(outFile);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Summary:", 0) == 0) f.summary = line;
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    int links = 40;
    int runs = 3;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--links") == 0 && i + 1 < argc) {
            links = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            // At least one run is needed to fill best, so 0 or a text that is no number counts as
            // 1.
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            sizes.push_back(std::atoi(argv[i]));
        }
    }
    if (sizes.empty()) sizes = {1250, 2500, 5000, 10000, 20000};

    std::printf("%9s %7s %9s %8s %8s %8s %9s %10s\n", "documents", "links", "records", "wall s",
                "user s", "sys s", "peak MiB", "us/link");
    for (int documents : sizes) {
        std::string pattern = (fs::temp_directory_path() / "vexlink-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return 1;
        std::string dir = pattern;
        SiteShape shape;
        shape.documents = documents;
        shape.linksPerDocument = links;
        GenerateSite(dir, shape);
        std::ofstream ini(dir + "/Vexlink.INI");
        ini << "[Vexlink]\nMemAlloc=8192\nServerRoot=" << dir << "\nDocumentRoot=" << dir
            << "/docs\nServerURL=http://www.example.org\nOffRoot=/cgi-bin/\nCheckLinks=No\n";
        // Closed before the runs, since buffered text might not be in the file yet when the child
        // reads it.
        ini.close();
        RunFigures best;
        for (int r = 0; r < runs; ++r) {
            RunFigures f = RunScan(dir);
            // best.wall starts at 0, which no run would beat, so the first run is taken as it is.
            // The figures are replaced together: CPU time and memory belong to the run with the
            // shortest wall time.
            if (r == 0 || f.wall < best.wall) best = f;
        }
        long occurrences = static_cast<long>(documents) * links;
        unsigned long records = 0;
        // %*u reads a number and discards it, so just the link count is stored. records stays 0
        // when the summary is empty or worded otherwise.
        std::sscanf(best.summary.c_str(),
                    "Summary: %*u directories, %*u documents, "
                    "%*u other files, %lu links",
                    &records);
        // The last column is CPU time, not wall time: 1.5 s user and 0.5 s system over 400,000
        // links give 5.00 us.
        std::printf("%9d %7ld %9lu %8.2f %8.2f %8.2f %9.1f %10.2f\n", documents, occurrences,
                    records, best.wall, best.user, best.sys, best.maxRssKb / 1024.0,
                    (best.user + best.sys) * 1e6 / static_cast<double>(occurrences));
        std::printf("          exit %d  %s\n", best.status, best.summary.c_str());
        std::fflush(stdout);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    return 0;
}
