// The batch mode's data directory, in the dialog's order: --data-dir, $VEXLINK_HOME, the
// program's own directory when it holds a Vexlink.INI, then the user's configuration folder.
// Each place holds a profile naming a site of its own size, so the Summary line tells which
// profile a run read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace {

// A profile in dir whose site has documents HTML documents.
void WriteProfile(const TempTree& tree, const std::string& dir, int documents) {
    for (int i = 0; i < documents; ++i) {
        tree.Write(dir + "/docs/d" + std::to_string(i) + ".html", "<p>x</p>");
    }
    tree.Write(dir + "/Vexlink.INI",
               "[Vexlink]\nServerRoot=docs\nDocumentRoot=docs\nTopHTML=d0.html\n");
}

TEST(BatchDataDir, FollowsTheOrderOfTheDialog) {
    TempTree tree;
    // A copy of the program in a folder of its own, so that a profile can lie beside it.
    tree.Write("bin/", "");
    std::filesystem::copy_file(VEXLINK_BINARY, tree.Path("bin/vexlink"));
    WriteProfile(tree, "option", 1);
    WriteProfile(tree, "env", 2);
    WriteProfile(tree, "xdg/vexlink", 4);
    WriteProfile(tree, "home/.config/vexlink", 5);
    struct Row {
        const char* what;
        bool option;
        bool vexlinkHome;
        bool besideProgram;
        bool xdg;
        int documents;
    } rows[] = {
        {"--data-dir first", true, true, true, true, 1},
        {"then $VEXLINK_HOME", false, true, true, true, 2},
        {"then the program's own directory", false, false, true, true, 3},
        {"then $XDG_CONFIG_HOME/vexlink", false, false, false, true, 4},
        {"then $HOME/.config/vexlink", false, false, false, false, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove(tree.Path("bin/Vexlink.INI"));
        std::filesystem::remove_all(tree.Path("bin/docs"));
        if (row.besideProgram) WriteProfile(tree, "bin", 3);
        std::vector<std::string> args = {"-u", "VEXLINK_HOME", "-u", "XDG_CONFIG_HOME",
                                         "HOME=" + tree.Path("home")};
        if (row.vexlinkHome) args.push_back("VEXLINK_HOME=" + tree.Path("env"));
        if (row.xdg) args.push_back("XDG_CONFIG_HOME=" + tree.Path("xdg"));
        args.insert(args.end(), {tree.Path("bin/vexlink"), "--batch", "--quiet"});
        if (row.option) args.insert(args.end(), {"--data-dir", tree.Path("option")});
        RunResult r = RunProgram("/usr/bin/env", args, 60);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(
            r.out.find("Summary: 0 directories, " + std::to_string(row.documents) + " documents,"),
            std::string::npos)
            << r.out << r.err;
    }
    // Nowhere a profile: the batch mode says where it looked and makes nothing.
    std::filesystem::remove(tree.Path("bin/Vexlink.INI"));
    RunResult r = RunProgram("/usr/bin/env",
                             {"-u", "VEXLINK_HOME", "XDG_CONFIG_HOME=" + tree.Path("empty"),
                              tree.Path("bin/vexlink"), "--batch"},
                             60);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("No profile " + tree.Path("empty/vexlink/Vexlink.INI")), std::string::npos)
        << r.err;
    EXPECT_FALSE(tree.Exists("empty"));
}

}  // namespace
