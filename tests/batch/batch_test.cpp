#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/temp_tree.h"

namespace {

TEST(Batch, ReadyFinishedAndSummaryWithAProfile) {
    TempTree data({{"docs/index.html", "<html></html>"}});
    data.Write("Vexlink.INI", "[Vexlink]\nServerRoot=" + data.Root() +
                                  "\nDocumentRoot=" + data.Path("docs") + "\n");
    RunResult r = RunVexlink({"--batch", "--data-dir", data.Root()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("[1] Ready\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\n[1] Finished\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nSummary: "), std::string::npos) << r.out;
}

TEST(Batch, CommandLineProblemsExitWithTwo) {
    TempTree data;
    data.Write("Vexlink.INI", "[Vexlink]\nServerRoot=\n");
    struct {
        std::vector<std::string> args;
        std::string message;
    } rows[] = {
        {{"--batch", "--data-dir", data.Root()}, "Invalid Server Root"},
        {{"--batch", "--frobnicate"}, "unknown option --frobnicate"},
        {{"--batch", "--data-dir"}, "missing value for --data-dir"},
        {{"--batch", "--report", "0"}, "--report needs a report number"},
        {{"--batch", "--report", "two"}, "--report needs a report number"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        RunResult r = RunProgram(VEXLINK_BINARY, row.args);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Ready"), std::string::npos);
    }
}

TEST(Batch, HelpExplainsEveryOption) {
    RunResult r = RunVexlink({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option :
         {"--data-dir", "--server-root", "--server-url", "--document-root", "--top-html",
          "--report", "--check-http", "--no-check-http", "--quiet", "--help", "--version"}) {
        SCOPED_TRACE(option);
        EXPECT_NE(r.out.find(option), std::string::npos);
    }
    RunResult v = RunVexlink({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_NE(v.out.find("Vexlink Version 1.11"), std::string::npos);
}

TEST(Batch, OptionsOverrideTheProfile) {
    TempTree data({{"other/index.html", "<a href=\"missing.html\">m</a>"}});
    data.Write("Vexlink.INI", "[Vexlink]\nServerRoot=/nonexistent\nDocumentRoot=/nonexistent\n");
    RunResult r = RunVexlink({"--batch", "--data-dir", data.Root(), "--server-root", data.Root(),
                              "--document-root", data.Path("other"), "--quiet"});
    // The broken link makes the exit status 1; --quiet keeps the progress lines back.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out.find("Ready"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 broken local links"), std::string::npos) << r.out;
}

TEST(Batch, CtrlCCancelsTheJobAndExitsWith130) {
    // A walk that is still running whenever the signal arrives.
    TempTree data;
    std::string docs = WriteEndlessTree(data, "docs");
    data.Write("Vexlink.INI",
               "[Vexlink]\nServerRoot=" + data.Root() + "\nDocumentRoot=" + docs + "\n");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string dataDir = data.Root();
    const char* argv[] = {VEXLINK_BINARY, "--batch", "--data-dir", dataDir.c_str(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(
        posix_spawn(&pid, VEXLINK_BINARY, &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    // Wait for the first line of the walk, then interrupt.
    std::string text;
    char buf[4096];
    while (text.find("DIRECTORY:") == std::string::npos) {
        ssize_t n = read(out[0], buf, sizeof buf);
        ASSERT_GT(n, 0) << text;
        text.append(buf, static_cast<std::size_t>(n));
    }
    kill(pid, SIGINT);
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 130) << text;
    EXPECT_NE(text.find("[1] Finished"), std::string::npos) << text;
    EXPECT_EQ(text.find("Starting Report"), std::string::npos) << text;
    EXPECT_EQ(text.find("Summary:"), std::string::npos) << text;
}

}  // namespace
