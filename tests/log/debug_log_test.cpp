/*
 * Drives the process-wide debug log against real files and reads back what landed on disk. The
 * fixture points the log at a temporary folder, switches it on and starts a new run before each
 * test; MsgLog then writes and Lines splits the file into records. Configuration and run state
 * outlive a single call, so each test begins by resetting them and ends with logging switched off.
 * Tests that change folder, switch or run mid-way depend on the order of ConfigureDebugLog,
 * ResetDebugLogRun and the next MsgLog.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/debug_log.h"
#include "support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

// Points the log at a fresh directory, with debugging on, for one test.
class DebugLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder carries its trailing slash because the log name is appended to it as it
        // stands.
        ConfigureDebugLog(true, dir_.Root() + "/");
        ResetDebugLogRun();
    }
    void TearDown() override { ConfigureDebugLog(false, ""); }
    // Keeps the folder and starts no new run, so a test can toggle logging in the middle of one.
    void SwitchLog(bool on) { ConfigureDebugLog(on, dir_.Root() + "/"); }
    std::vector<std::string> Lines() {
        std::string text = dir_.Read("VEXLINK.DBG");
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find("\r\n", start);
            EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
            // Without this break, npos + 2 would wrap round to 1 and the loop would never end on
            // an unterminated tail.
            if (end == std::string::npos) break;
            lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }
    TempTree dir_;
};

TEST_F(DebugLogTest, LineFormatAndTheTwoHundredCharacterCut) {
    MsgLog("Starting Thread!");
    MsgLog(std::string(300, 'x').c_str());
    MsgLog("");
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    // Eight digits, two colons, a dot and a blank make 12 characters, which is why the message
    // text is taken from offset 12 in these tests.
    std::regex stamp(R"(\d\d:\d\d:\d\d\.\d\d )");
    for (const auto& line : lines) {
        EXPECT_TRUE(std::regex_search(line.substr(0, 12), stamp)) << line;
    }
    EXPECT_EQ(lines[0].substr(12), "Starting Thread!");
    EXPECT_EQ(lines[1].substr(12), std::string(200, 'x'));
    // An empty message still produces a line, made of the stamp alone.
    EXPECT_EQ(lines[2].size(), 12u);
}

TEST_F(DebugLogTest, TheFirstLineOfARunDeletesTheOldLogOnce) {
    dir_.Write("VEXLINK.DBG", "old run\r\n");
    SwitchLog(false);
    MsgLog("not written");
    EXPECT_EQ(dir_.Read("VEXLINK.DBG"), "old run\r\n");  // switched off: untouched
    SwitchLog(true);
    MsgLog("one");
    MsgLog("two");
    auto lines = Lines();
    // Deleting on each line would leave one line here, and never deleting would leave three with
    // the old one.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(12), "one");
    EXPECT_EQ(lines[1].substr(12), "two");
}

TEST_F(DebugLogTest, NoFileWhileSwitchedOff) {
    SwitchLog(false);
    MsgLog("quiet");
    // SetUp had switched the log on, so this also shows that configuring it creates no file.
    EXPECT_FALSE(dir_.Exists("VEXLINK.DBG"));
}

TEST_F(DebugLogTest, TwoThreadsLoseNoLine) {
    auto writer = [](char tag) {
        for (int i = 0; i < 200; ++i) {
            std::string text(1, tag);
            text += std::to_string(i);
            MsgLog(text.c_str());
        }
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    auto lines = Lines();
    // Two writers of 200 lines each; a lost line changes the count and a torn one breaks the text
    // comparison below.
    ASSERT_EQ(lines.size(), 400u);
    int seenA = 0;
    int seenB = 0;
    for (const auto& line : lines) {
        std::string text = line.substr(12);
        // Each thread's own lines keep their order.
        if (text[0] == 'a') {
            EXPECT_EQ(text, std::string("a").append(std::to_string(seenA++)));
        } else {
            EXPECT_EQ(text, std::string("b").append(std::to_string(seenB++)));
        }
    }
    EXPECT_EQ(seenA, 200);
    EXPECT_EQ(seenB, 200);
}

TEST_F(DebugLogTest, ALogThatCannotBeOpenedIsReportedOnceAndLoggingStops) {
    // Broke: every line retried the open for 0.3 s, silently, for the whole run.
    struct Row {
        const char* what;
        std::string folder;  // the data directory, with its trailing "/"
        const char* reason;
    };
    TempTree place;
    // The trailing slash makes this entry a directory, which cannot be opened for writing.
    place.Write("VEXLINK.DBG/", "");
    place.Write("file", "x");
    const Row rows[] = {
        {"a directory named VEXLINK.DBG", place.Root() + "/", "Is a directory"},
        {"a data directory that is a file", place.Path("file") + "/", "Not a directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ConfigureDebugLog(true, row.folder);
        ResetDebugLogRun();
        testing::internal::CaptureStderr();
        for (int i = 0; i < 20; ++i) MsgLog("a line");
        std::string err = testing::internal::GetCapturedStderr();
        // The whole of the captured text is compared, so a second report among the twenty lines
        // would fail the test.
        EXPECT_EQ(err, "vexlink: cannot write the debug log " + row.folder +
                           "VEXLINK.DBG: " + row.reason + "; debugging is off for this run\n");
    }
    // Nothing more is tried in this run, even once the log could be written; a new run tries
    // again.
    fs::remove(place.Path("VEXLINK.DBG"));
    ConfigureDebugLog(true, place.Root() + "/");
    ResetDebugLogRun();
    testing::internal::CaptureStderr();
    MsgLog("first");
    EXPECT_TRUE(place.Exists("VEXLINK.DBG"));
    // The log is swapped for a directory between two runs, so the next run has to open it afresh
    // and is refused.
    fs::remove(place.Path("VEXLINK.DBG"));
    place.Write("VEXLINK.DBG/", "");
    ResetDebugLogRun();
    MsgLog("refused");
    fs::remove(place.Path("VEXLINK.DBG"));
    // The obstacle is gone, but the refusal holds until the next reset, so no file may appear.
    MsgLog("not tried");
    EXPECT_FALSE(place.Exists("VEXLINK.DBG"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vexlink: cannot write the debug log " + place.Root() +
                  "/VEXLINK.DBG: Is a directory; debugging is off for this run\n");
}

TEST_F(DebugLogTest, ALinkPlantedUnderTheLogsNameIsNotFollowed) {
    // Broke: the log was opened by name for every line, so a symbolic link swapped in during a
    // run made it append to any file.
    dir_.Write("victim", "victim\n");
    fs::create_symlink(dir_.Path("victim"), dir_.Path("VEXLINK.DBG"));  // before the run
    MsgLog("one");
    EXPECT_EQ(dir_.Read("victim"), "victim\n");
    // The open file moves with the rename, so the second line must follow it into kept.DBG and not
    // the name.
    fs::rename(dir_.Path("VEXLINK.DBG"), dir_.Path("kept.DBG"));
    fs::create_symlink(dir_.Path("victim"), dir_.Path("VEXLINK.DBG"));  // during the run
    MsgLog("two");
    EXPECT_EQ(dir_.Read("victim"), "victim\n");
    std::string kept = dir_.Read("kept.DBG");
    EXPECT_NE(kept.find(" one\r\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find(" two\r\n"), std::string::npos) << kept;
    // The log is made with the mode 0666 less the umask.
    mode_t mask = umask(0);
    // The mask can be read only by setting it, so it is put straight back. With 022 the expected
    // mode is 0644.
    umask(mask);
    struct stat st {};
    ASSERT_EQ(stat(dir_.Path("kept.DBG").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

TEST_F(DebugLogTest, ANewRunOrAnotherFolderStartsAFreshLog) {
    MsgLog("one");
    ResetDebugLogRun();
    MsgLog("two");
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(12), "two");
    TempTree other;
    other.Write("VEXLINK.DBG", "old\r\n");
    // A change of folder starts a fresh log even without a reset, so the old text there is gone.
    ConfigureDebugLog(true, other.Root() + "/");
    MsgLog("three");
    EXPECT_EQ(other.Read("VEXLINK.DBG").substr(12), "three\r\n");
    SwitchLog(true);
    MsgLog("four");
    lines = Lines();
    // Coming back to the first folder counts as a change too, so "two" has been deleted.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(12), "four");
}

}  // namespace
