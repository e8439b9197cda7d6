// The data directory's order and a new user's first start: the starter profile, the example's
// report macros and reports/, and a profile that is there never touched.
#include "config/data_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "config/settings.h"
#include "support/scoped_env.h"
#include "support/temp_tree.h"

namespace {

// The two explicit sources are taken as the data folder itself, while XDG_CONFIG_HOME and HOME
// name a parent that gets "vexlink/" or ".config/vexlink/" added.
TEST(ChooseDataDir, OptionThenEnvironmentThenTheUsersConfigurationFolder) {
    // The test program's own folder holds no profile, so the user's folder comes after
    // $VEXLINK_HOME (the batch tests run a copy of the program that has one beside it).
    ASSERT_NE(access(ProfileFileIn(ProgramDirectory()).c_str(), F_OK), 0);
    // Lower-ranked inputs stay filled in, so a pass proves the order and not just that a source is
    // read: in the first row all four are set and the option wins. An empty string counts as not
    // given, so the third row, with option and VEXLINK_HOME both "", ends in the XDG folder.
    // Expected paths end in one slash whether or not the input had it: "/opt/d" gives "/opt/d/",
    // and "/env/" stays as it is.
    struct Row {
        const char* what;
        const char* option;
        const char* vexlinkHome;
        const char* xdg;
        const char* home;
        std::string path;
        DataDirSource source;
    } rows[] = {
        {"option first", "/opt/d", "/env", "/xdg", "/home/u", "/opt/d/", DataDirSource::kOption},
        {"then VEXLINK_HOME", "", "/env/", "/xdg", "/home/u", "/env/", DataDirSource::kEnvironment},
        {"then XDG_CONFIG_HOME", "", "", "/xdg", "/home/u", "/xdg/vexlink/",
         DataDirSource::kUserConfig},
        {"a relative XDG_CONFIG_HOME is passed over", "", nullptr, "rel", "/home/u",
         "/home/u/.config/vexlink/", DataDirSource::kUserConfig},
        {"then HOME", "", nullptr, nullptr, "/home/u/", "/home/u/.config/vexlink/",
         DataDirSource::kUserConfig},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScopedEnvVar vexlinkHome("VEXLINK_HOME", row.vexlinkHome);
        ScopedEnvVar xdg("XDG_CONFIG_HOME", row.xdg);
        ScopedEnvVar home("HOME", row.home);
        DataDirChoice choice = ChooseDataDir(row.option);
        EXPECT_EQ(choice.path, row.path);
        EXPECT_EQ(choice.source, row.source);
        // Code that needs just the path must land in the same folder as code that asks for the
        // source too.
        EXPECT_EQ(ResolveDataPath(row.option), row.path);
    }
}

class FirstStartTest : public ::testing::Test {
  protected:
    // The final slash matters, because the tests append names such as "site" straight to the
    // result.
    std::string Examples() { return std::string(VEXLINK_SOURCE_DIR) + "/examples/"; }
    TempTree home_;
};

TEST_F(FirstStartTest, MakesTheFolderWithTheStarterProfileMacrosAndReports) {
    // Nothing has made .config yet, so the call has to make the parent as well as the folder.
    const std::string data = home_.Path(".config/vexlink/");
    FirstStart first = PrepareUserDataDir(data, Examples());
    EXPECT_TRUE(first.created);
    EXPECT_EQ(first.problem, "");
    struct stat st {};
    ASSERT_EQ(stat(data.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(home_.Exists(".config/vexlink/reports"));
    EXPECT_EQ(home_.Read(".config/vexlink/macros/broken/line.rexx"),
              ReadWholeFile(Examples() + "macros/broken/line.rexx"));

    // The example's profile, but naming the example's site where it is.
    MainSection main = LoadMainSection(ProfileFileIn(data));
    // The site is not copied: the new profile points back into the examples folder with absolute
    // paths, while the macros and the report file further down resolve inside the user's own
    // folder.
    EXPECT_EQ(main.serverRoot, Examples() + "site");
    EXPECT_EQ(main.documentRoot, Examples() + "site/docs");
    MainSection example = LoadMainSection(Examples() + "Vexlink.INI");
    EXPECT_EQ(main.reportDescriptions, example.reportDescriptions);
    EXPECT_EQ(main.serverURL, example.serverURL);
    ReportDefinition report = LoadReportDefinition(ProfileFileIn(data), main.reportSelection);
    EXPECT_EQ(report.line, data + "macros/broken/line.rexx");
    EXPECT_EQ(report.reportFile, data + "reports/broken-links.txt");
    std::string text = home_.Read(".config/vexlink/Vexlink.INI");
    // The line ends on both sides make this a match of the whole line, with no blanks or tail
    // around the value.
    EXPECT_NE(text.find("\nServerRoot=" + Examples() + "site\n"), std::string::npos) << text;
}

TEST_F(FirstStartTest, AProfileThatIsThereIsNeverTouched) {
    home_.Write("data/Vexlink.INI", "[Vexlink]\nServerRoot=/mine\n");
    home_.Write("data/macros/broken/line.rexx", "say 'mine'\n");
    FirstStart first = PrepareUserDataDir(home_.Path("data/"), Examples());
    EXPECT_FALSE(first.created);
    EXPECT_EQ(first.problem, "");
    EXPECT_EQ(home_.Read("data/Vexlink.INI"), "[Vexlink]\nServerRoot=/mine\n");
    // A missing reports/ shows that an existing profile stops the whole preparation, not just the
    // writing of the profile.
    EXPECT_FALSE(home_.Exists("data/reports"));
    // A folder without a profile gets one, and the macros it lacks; its own stay.
    home_.Write("other/macros/broken/line.rexx", "say 'mine'\n");
    // The folder exists already, so created tells of the profile being made. Macros are decided
    // file by file: line.rexx is kept while init.rexx is added beside it.
    first = PrepareUserDataDir(home_.Path("other/"), Examples());
    EXPECT_TRUE(first.created);
    EXPECT_EQ(home_.Read("other/macros/broken/line.rexx"), "say 'mine'\n");
    EXPECT_TRUE(home_.Exists("other/macros/broken/init.rexx"));
}

TEST_F(FirstStartTest, SaysWhyWhenTheFolderCannotBeMade) {
    // A plain file where a parent folder is needed makes the creation fail for root as well, which
    // a read-only mode would not.
    home_.Write("file", "not a folder");
    FirstStart first = PrepareUserDataDir(home_.Path("file/vexlink/"), Examples());
    EXPECT_FALSE(first.created);
    EXPECT_NE(first.problem.find("Cannot make the data directory " + home_.Path("file/vexlink/")),
              std::string::npos)
        << first.problem;
    // An empty examples path is refused before the folder is made, so a failed first start leaves
    // no half-filled directory.
    first = PrepareUserDataDir(home_.Path("data/"), "");
    EXPECT_NE(first.problem.find("the example (share/vexlink/examples) is not installed"),
              std::string::npos)
        << first.problem;
    EXPECT_FALSE(home_.Exists("data"));
}

}  // namespace
