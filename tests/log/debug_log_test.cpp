#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/debug_log.h"
#include "support/temp_tree.h"

namespace {

// Points the log at a fresh directory, with debugging on, for one test.
class DebugLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ConfigureDebugLog(true, dir_.Root() + "/");
        ResetDebugLogRun();
    }
    void TearDown() override { ConfigureDebugLog(false, ""); }
    void SwitchLog(bool on) { ConfigureDebugLog(on, dir_.Root() + "/"); }
    std::vector<std::string> Lines() {
        std::string text = dir_.Read("VEXLINK.DBG");
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find("\r\n", start);
            EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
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
    std::regex stamp(R"(\d\d:\d\d:\d\d\.\d\d )");
    for (const auto& line : lines) {
        EXPECT_TRUE(std::regex_search(line.substr(0, 12), stamp)) << line;
    }
    EXPECT_EQ(lines[0].substr(12), "Starting Thread!");
    EXPECT_EQ(lines[1].substr(12), std::string(200, 'x'));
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
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(12), "one");
    EXPECT_EQ(lines[1].substr(12), "two");
}

TEST_F(DebugLogTest, NoFileWhileSwitchedOff) {
    SwitchLog(false);
    MsgLog("quiet");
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

}  // namespace
