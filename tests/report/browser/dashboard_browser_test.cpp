// The dashboard report (report 5 of examples/Vexlink.INI) written by a real `vexlink --batch`
// run and opened in a real headless browser, Debian's chromium: the page renders, shows the
// counts of the run's Summary line, logs nothing to the console, fetches nothing, and keeps
// hostile names as text. Without chromium these tests fail: scripts/setup.sh installs it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/temp_tree.h"

namespace {

namespace fs = std::filesystem;

// Debian's chromium on the PATH, or "" when it is not installed.
std::string Chromium() {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/chromium";
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

constexpr const char* kNoChromium =
    "chromium is not installed: these tests open the dashboard in Debian's headless chromium "
    "(bash scripts/setup.sh installs the package chromium)";

// A file: URL for an absolute path.
std::string FileURL(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) ||
            std::string_view("/-._~").find(static_cast<char>(c)) != std::string_view::npos) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

// What one headless chromium run left: its exit status, standard output and log.
struct Browser {
    int status = -1;
    std::string out;
    std::string log;
    std::string netLog;
};

// Opens the page in headless chromium as root, in a new profile, with the flags that keep the
// browser's own background requests on this machine (no name lookups; a dead proxy on
// 127.0.0.1), its log on standard error and its network log in a file. `action` is
// --dump-dom or --screenshot=<file>.
Browser OpenInChromium(const std::string& page, const std::vector<std::string>& action) {
    TempTree profile;
    std::vector<std::string> args = {"--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + profile.Path("user-data"),
                                     "--enable-logging=stderr",
                                     "--v=0",
                                     "--host-resolver-rules=MAP * ~NOTFOUND",
                                     "--proxy-server=127.0.0.1:9",
                                     "--log-net-log=" + profile.Path("net-log.json")};
    args.insert(args.end(), action.begin(), action.end());
    args.push_back(FileURL(page));
    RunResult run = RunProgram(Chromium(), args, 90);
    return {run.status, run.out, run.err, ReadWholeFile(profile.Path("net-log.json"))};
}

// The counts of the batch mode's "Summary:" line by their names ("links", "broken local
// links", ...).
std::map<std::string, long> SummaryCounts(const std::string& output) {
    std::map<std::string, long> counts;
    std::size_t at = output.rfind("\nSummary: ");
    if (at == std::string::npos) return counts;
    std::string line = output.substr(at + 10, output.find('\n', at + 1) - at - 10);
    // "4 broken local links to 3 missing files": two counts of their own.
    line = std::regex_replace(line, std::regex(" to "), ", ");
    std::regex item("([0-9]+) ([a-z ]+)");
    for (auto it = std::sregex_iterator(line.begin(), line.end(), item);
         it != std::sregex_iterator(); ++it) {
        counts[(*it)[2].str()] = std::stol((*it)[1].str());
    }
    return counts;
}

// A start tag: its name and attributes, lower case, as the HTML text holds them.
struct StartTag {
    std::string name;
    std::map<std::string, std::string> attributes;
};

// The start tags of an HTML text in which every '<' of text is escaped (a report of these
// macros, or a DOM serialized by the browser): attribute values in double quotes, others
// bare.
std::vector<StartTag> StartTags(const std::string& html) {
    std::vector<StartTag> tags;
    std::size_t p = 0;
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    auto nameEnd = [&](std::size_t q) {
        while (q < html.size() && !std::isspace(static_cast<unsigned char>(html[q])) &&
               html[q] != '>' && html[q] != '/' && html[q] != '=') {
            ++q;
        }
        return q;
    };
    while ((p = html.find('<', p)) != std::string::npos) {
        ++p;
        if (p >= html.size() || !std::isalpha(static_cast<unsigned char>(html[p]))) continue;
        StartTag tag;
        std::size_t q = nameEnd(p);
        tag.name = lower(html.substr(p, q - p));
        while (q < html.size() && html[q] != '>') {
            if (std::isspace(static_cast<unsigned char>(html[q])) || html[q] == '/') {
                ++q;
                continue;
            }
            std::size_t e = nameEnd(q);
            if (e == q) e = q + 1;
            std::string name = lower(html.substr(q, e - q));
            std::string value;
            q = e;
            if (q < html.size() && html[q] == '=') {
                ++q;
                if (q < html.size() && html[q] == '"') {
                    std::size_t close = html.find('"', q + 1);
                    if (close == std::string::npos) close = html.size();
                    value = html.substr(q + 1, close - q - 1);
                    q = close + 1;
                } else {
                    std::size_t s = q;
                    while (q < html.size() && !std::isspace(static_cast<unsigned char>(html[q])) &&
                           html[q] != '>') {
                        ++q;
                    }
                    value = html.substr(s, q - s);
                }
            }
            tag.attributes[name] = value;
        }
        tags.push_back(std::move(tag));
        p = q;
    }
    return tags;
}

// What in an HTML text would make a browser run a script or fetch something: elements and
// attributes that load or run, and CSS that imports or points at a URL. Empty when none.
std::vector<std::string> ActiveContent(const std::string& html) {
    static const std::set<std::string> kElements = {
        "script", "link",   "iframe", "frame", "object", "embed", "img",     "image",
        "base",   "source", "audio",  "video", "track",  "input", "picture", "svg:image"};
    static const std::set<std::string> kAttributes = {
        "src",  "href",       "srcset",   "action",   "formaction", "poster",
        "data", "background", "manifest", "codebase", "ping",       "xlink:href"};
    std::vector<std::string> found;
    for (const StartTag& tag : StartTags(html)) {
        if (kElements.count(tag.name) != 0) found.push_back("<" + tag.name + ">");
        if (tag.name == "meta" && tag.attributes.count("http-equiv") != 0) {
            found.push_back("<meta http-equiv>");
        }
        for (const auto& [name, value] : tag.attributes) {
            if (kAttributes.count(name) != 0) found.push_back(tag.name + " " + name + "=" + value);
            if (name.rfind("on", 0) == 0) found.push_back(tag.name + " " + name);
            if (name == "style" && (value.find("url(") != std::string::npos ||
                                    value.find("@import") != std::string::npos)) {
                found.push_back(tag.name + " style=" + value);
            }
        }
    }
    for (std::size_t p = 0; (p = html.find("<style", p)) != std::string::npos; ++p) {
        std::size_t end = html.find("</style>", p);
        std::string css = html.substr(p, end == std::string::npos ? end : end - p);
        if (css.find("url(") != std::string::npos) found.push_back("CSS url()");
        if (css.find("@import") != std::string::npos) found.push_back("CSS @import");
    }
    return found;
}

// Lines of the browser's log that tell of a console message, an uncaught error or a load that
// failed.
std::vector<std::string> ConsoleProblems(const std::string& log) {
    std::vector<std::string> problems;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(start, end - start);
        for (const char* mark : {"CONSOLE", "Uncaught", "Failed to load", "ERR_FILE_NOT_FOUND",
                                 "Not allowed to load"}) {
            if (line.find(mark) != std::string::npos) {
                problems.push_back(line);
                break;
            }
        }
        start = end + 1;
    }
    return problems;
}

// The number shown in the element with the id, or -1 when there is none.
long CountShown(const std::string& dom, const std::string& id) {
    std::smatch m;
    if (!std::regex_search(dom, m, std::regex("id=\"" + id + "\"[^>]*>([0-9]+)<"))) return -1;
    return std::stol(m[1].str());
}

// Width and height of a PNG image, or {0, 0} when the data is not one.
std::pair<unsigned, unsigned> PngSize(const std::string& png) {
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        png.compare(12, 4, "IHDR") != 0) {
        return {0, 0};
    }
    auto u32 = [&](std::size_t at) {
        unsigned v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(png[at + i]);
        return v;
    };
    return {u32(16), u32(20)};
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class DashboardInBrowser : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(Chromium().empty()) << kNoChromium;
        // The example profile, macros and site, where the profile's relative paths work.
        fs::copy(VEXLINK_SOURCE_DIR "/examples", work.Path("examples"),
                 fs::copy_options::recursive);
        fs::remove_all(work.Path("examples/reports"));
        fs::create_directory(work.Path("examples/reports"));
    }

    // Runs report 5 (the dashboard) with the extra options; keeps the output and the page.
    void RunDashboard(std::initializer_list<std::string> options) {
        std::vector<std::string> args = {"--batch", "--data-dir", work.Path("examples"), "--report",
                                         "5"};
        args.insert(args.end(), options.begin(), options.end());
        batch = RunProgram(VEXLINK_BINARY, args, 120);
        ASSERT_TRUE(batch.status == 0 || batch.status == 1) << batch.out << batch.err;
        EXPECT_FALSE(Has(batch.out, "RC from RexxStart")) << batch.out;
        page = work.Path("examples/reports/dashboard.html");
        html = ReadWholeFile(page);
        ASSERT_FALSE(html.empty()) << batch.out;
    }

    // What holds for the dashboard of any site: a page that runs and fetches nothing, renders
    // in chromium without a console message, and shows the counts of the run's Summary line.
    // `remoteHosts` are hosts of the site's links: the browser must not have asked for them.
    void ExpectDashboardOfTheRun(const std::vector<std::string>& remoteHosts) {
        EXPECT_EQ(html.rfind("<!DOCTYPE html>\n", 0), 0u) << html;
        EXPECT_EQ(ActiveContent(html), std::vector<std::string>{}) << html;

        Browser dump = OpenInChromium(page, {"--dump-dom"});
        ASSERT_EQ(dump.status, 0) << dump.log;
        dom = dump.out;
        ASSERT_TRUE(Has(dom, "</html>")) << dump.log;
        EXPECT_EQ(ConsoleProblems(dump.log), std::vector<std::string>{}) << dump.log;
        EXPECT_EQ(ActiveContent(dom), std::vector<std::string>{}) << dom;
        EXPECT_FALSE(dump.netLog.empty()) << "no network log: " << dump.log;
        for (const std::string& host : remoteHosts) {
            EXPECT_FALSE(Has(dump.netLog, host)) << "the browser asked for " << host;
        }

        std::map<std::string, long> summary = SummaryCounts(batch.out);
        const std::pair<const char*, const char*> shown[] = {
            {"count-directories", "directories"},
            {"count-documents", "documents"},
            {"count-other-files", "other files"},
            {"count-links", "links"},
            {"count-broken-local", "broken local links"},
            {"count-failed-remote", "failed remote checks"},
            {"count-unmatched", "unmatched files"},
        };
        for (const auto& [id, name] : shown) {
            SCOPED_TRACE(id);
            ASSERT_EQ(summary.count(name), 1u) << batch.out;
            EXPECT_EQ(CountShown(dom, id), summary[name]) << dom;
        }

        TempTree shots;
        Browser shot = OpenInChromium(page, {"--screenshot=" + shots.Path("dashboard.png"),
                                             "--window-size=1280,2000", "--hide-scrollbars"});
        ASSERT_EQ(shot.status, 0) << shot.log;
        EXPECT_EQ(ConsoleProblems(shot.log), std::vector<std::string>{}) << shot.log;
        EXPECT_EQ(PngSize(ReadWholeFile(shots.Path("dashboard.png"))),
                  (std::pair<unsigned, unsigned>{1280, 2000}))
            << shot.log;
    }

    TempTree work;
    RunResult batch;
    std::string page;
    std::string html;
    std::string dom;
};

TEST_F(DashboardInBrowser, ExampleSite) {
    ASSERT_NO_FATAL_FAILURE(RunDashboard({}));
    ASSERT_NO_FATAL_FAILURE(ExpectDashboardOfTheRun({"example.org", "example.com", "example.net"}));
    // The tree shows the broken links with their documents and the orphans.
    EXPECT_TRUE(Has(dom, "discontinued.html")) << dom;
    EXPECT_TRUE(Has(dom, "unused.gif")) << dom;
}

TEST_F(DashboardInBrowser, HostileNamesStayText) {
    // Names and links with markup, ampersands and both quotes, one of them a link to the site's
    // own address; the top page is index.htm (the second index name) while TopHTML says
    // index.html, as the Summary line counts it.
    TempTree site;
    site.Write("docs/index.htm",
               "<html><body>\n"
               "<a href='q\"<b id=\"pwn2\"'>one</a>\n"
               "<a href=\"it's<i id='pwn3'\">two</a>\n"
               "<a href=\"http://www.example.org/no<img id='pwn4'.gif\">three</a>\n"
               "</body></html>\n");
    site.Write("docs/<i id=\"pwn1\">&amp;'q\".html", "<html><body>orphan</body></html>\n");
    site.Write("docs/d&<\"q/page.html", "<a href=\"<b id='pwn5'\">five</a>\n");
    ASSERT_NO_FATAL_FAILURE(
        RunDashboard({"--server-root", site.Root(), "--document-root", site.Path("docs")}));
    ASSERT_NO_FATAL_FAILURE(ExpectDashboardOfTheRun({"example.org"}));

    for (const StartTag& tag : StartTags(dom)) {
        SCOPED_TRACE(tag.name);
        EXPECT_EQ(tag.attributes.count("id") != 0 && tag.attributes.at("id").rfind("pwn", 0) == 0,
                  false);
        EXPECT_NE(tag.name, "b");
        EXPECT_NE(tag.name, "i");
    }
    // The browser shows each name and link as the text it is.
    for (const char* text : {"&lt;i id=\"pwn1\"&gt;&amp;amp;'q\".html", "d&amp;&lt;\"q/",
                             "q\"&lt;b id=\"pwn2\"", "it's&lt;i id='pwn3'",
                             "http://www.example.org/no&lt;img id='pwn4'.gif", "&lt;b id='pwn5'"}) {
        EXPECT_TRUE(Has(dom, text)) << text << "\n" << dom;
    }
}

}  // namespace
