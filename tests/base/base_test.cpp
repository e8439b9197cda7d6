#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/cancel.h"
#include "base/pool.h"
#include "base/status.h"
#include "base/text.h"

namespace {

using List = std::vector<std::string>;

TEST(PoolOwner, ReservesOnConstructionAndReleasesOnEveryWayOut) {
    std::size_t before = PoolLiveCount();
    {
        Pool pool(65536);
        ASSERT_TRUE(pool.Valid());
        EXPECT_EQ(pool.Size(), 65536u);
        EXPECT_EQ(PoolLiveCount(), before + 1);
        PVOID block = nullptr;
        EXPECT_EQ(AllocateSubMem(pool.Base(), 1000, &block), 0);

        Pool moved(std::move(pool));  // the owner moves, the pool stays one
        EXPECT_FALSE(pool.Valid());   // NOLINT(bugprone-use-after-move): the moved-from state
        EXPECT_TRUE(moved.Valid());
        EXPECT_EQ(PoolLiveCount(), before + 1);
        moved.Release();
        EXPECT_FALSE(moved.Valid());
        EXPECT_EQ(PoolLiveCount(), before);
        moved.Release();  // a second release finds nothing
    }
    EXPECT_EQ(PoolLiveCount(), before);
    Pool tooSmall(16);  // no room even for the pool's own bookkeeping
    EXPECT_FALSE(tooSmall.Valid());
    EXPECT_EQ(tooSmall.Size(), 0u);
}

TEST(Text, ListsAreSplitAtCommasAndMatchedAsPrefixesWithoutCase) {
    struct {
        const char* list;
        List items;
    } splits[] = {
        {"", {}},
        {"a", {"a"}},
        {",,a,,b,", {"a", "b"}},
        {" a , b", {" a ", " b"}},
    };
    for (const auto& row : splits) {
        SCOPED_TRACE(row.list);
        EXPECT_EQ(SplitList(row.list), row.items);
    }
    struct {
        const char* text;
        bool found;
    } prefixes[] = {
        {"/ICONS/a.gif", true},
        {"/icons/a.gif", true},
        {"/cgi-bin", false},
        {"/CGI-BIN/x", true},
        {"", false},
        {"/IC", false},
    };
    List list = SplitList("/ICONS/,/cgi-bin/");
    for (const auto& row : prefixes) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(StartsWithAnyPrefix(row.text, list), row.found);
    }
    EXPECT_EQ(FindNoCase("<IMG SRC=x>", "src"), 5u);
    EXPECT_EQ(FindNoCase("abc", "abcd"), std::string::npos);
    EXPECT_EQ(FindNoCase("abc", ""), 0u);
    EXPECT_TRUE(EqualNoCase("Index.HTML", "index.html"));
    EXPECT_FALSE(EqualNoCase("index.html", "index.htm"));
}

TEST(Cancel, APollPointThrowsOnlyOnceCancelled) {
    CancelToken token;
    EXPECT_NO_THROW(token.ThrowIfCancelled());
    token.Cancel();
    EXPECT_TRUE(token.Cancelled());
    EXPECT_THROW(token.ThrowIfCancelled(), JobCancelled);
}

TEST(StatusLine, ControlCharactersAreShownEscapedAndTheBodyKeepsThem) {
    // Broke: a name with a newline forged a "Summary:" line, and a server's Location header
    // sent escape sequences to the terminal.
    using namespace std::string_literals;
    struct Row {
        StatusType type;
        std::string text;
        std::string line;
    } rows[] = {
        {StatusType::kDocument, "/d/new\nline.html", R"(Processing:/d/new\nline.html)"},
        {StatusType::kError, "BAD [a\nSummary: 0 directories]",
         R"(BAD [a\nSummary: 0 directories])"},
        {StatusType::kProgress, "MOVED Location:->http://x/\x1b[2J\x07",
         R"(MOVED Location:->http://x/\x1b[2J\x07)"},
        {StatusType::kDirectory, "/d/tab\there\r/*.*", R"(DIRECTORY:/d/tab\there\r/*.*)"},
        {StatusType::kProgress, "del\x7f nul\0 one\x01 us\x1f"s,
         R"(del\x7f nul\x00 one\x01 us\x1f)"},
        // Bytes from 0x80 up (UTF-8 and any other) stay as they are.
        {StatusType::kDocument, "\xc3\xa9t\xc3\xa9 \x9b\xff",
         "Processing:\xc3\xa9t\xc3\xa9 \x9b\xff"},
        // A backslash is doubled only where it would read as the start of an escape.
        {StatusType::kProgress, R"(C:\dir\file.html)", R"(C:\dir\file.html)"},
        {StatusType::kProgress, R"(a\nb \t \r \x1b)", R"(a\\nb \\t \\r \\x1b)"},
        {StatusType::kProgress, "end\\\n", R"(end\\\n)"},
        {StatusType::kProgress, R"(two\\ at end\\)", R"(two\\\ at end\\\)"},
        // The 511-character bound applies to the shown line; an escape is never cut in two.
        {StatusType::kDocument, std::string(600, '\x01'),
         "Processing:" +
             [] {
                 std::string s;
                 for (int i = 0; i < 125; ++i) s += R"(\x01)";
                 return s;
             }()},
        {StatusType::kError, std::string(508, 'a') + "\x1b", std::string(508, 'a')},
        {StatusType::kError, std::string(507, 'a') + "\x1b", std::string(507, 'a') + R"(\x1b)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        StatusMessage m = StatusMessage::Text(row.type, row.text);
        EXPECT_EQ(m.Body(), row.text);
        EXPECT_EQ(m.Line(), row.line);
        EXPECT_LE(m.Line().size(), 511u);
        // The listings escape as the lines do, without the bound.
        if (row.text.size() < 400) {
            const std::string prefix = row.type == StatusType::kDocument    ? "Processing:"
                                       : row.type == StatusType::kDirectory ? "DIRECTORY:"
                                                                            : "";
            EXPECT_EQ(prefix + EscapeControls(row.text), row.line);
        }
    }
    EXPECT_EQ(EscapeControls(std::string(600, '\x01')).size(), 2400u);
}

}  // namespace
