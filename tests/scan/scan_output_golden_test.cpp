// The local scan's whole output, byte for byte: a fixed site on disk, scanned by the real
// `vexlink --batch` (without --quiet, so every status line in its order), with a report whose
// macros (tests/scan/golden/macros/) write every variable of every record. Exit status,
// standard output, standard error and the report file, with the temporary directory's path
// replaced by "<TMP>", must equal the files in tests/scan/golden/, one per run:
//
//   basic.golden        LinkTags=Basic, CheckAnchors=No
//   all_tags.golden     LinkTags=All, CheckAnchors=Yes, EquivalentHTMLTypes=Yes
//
// The site holds what the scan handles: relative links with ./ and ../ (also above the root),
// site-absolute links, the ServerURL's own address, OffRoot paths, directories answered by an
// index document, queries and fragments, %XX escapes, character references, broken links,
// names that differ only in letter case, hidden names, symbolic links to a directory (before and
// after the directory itself, outside the root, back to the root and to the directory above it),
// to a file and to nothing, a directory with an index document's name, a FIFO with a document's
// name, links to other servers and schemes (remote checks off), a tag without its ">", a
// document larger than the document pool (MemAlloc=32: 128 KiB) beside two large ones that fit
// one after the other, images, orphans, IgnoreDir and IgnorePrint, and the tags of LinkTags=All.
//
// Regenerate the golden files (with the program whose output is the reference):
//
//   VEXLINK_UPDATE_GOLDEN=1 VEXLINK_BINARY_UNDER_TEST=/path/to/vexlink
//       build/tests/scan_tests --gtest_filter='ScanOutputGolden.*'      (one command line)
//
// VEXLINK_BINARY_UNDER_TEST alone runs the comparison with another build of the program
// (default: the vexlink of this build tree). On a difference the test names the first differing
// line and writes the whole output beside the temporary directory (<name>.actual) for a diff.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

const std::string kGoldenDir = VEXLINK_SOURCE_DIR "/tests/scan/golden";

// The program under test: VEXLINK_BINARY_UNDER_TEST, else the vexlink of this build tree.
std::string BinaryUnderTest() {
    const char* env = std::getenv("VEXLINK_BINARY_UNDER_TEST");
    return env != nullptr && env[0] != '\0' ? std::string(env) : std::string(VEXLINK_BINARY);
}

bool UpdateGolden() {
    const char* env = std::getenv("VEXLINK_UPDATE_GOLDEN");
    return env != nullptr && std::string(env) == "1";
}

// Filler of the large documents: text without "<", so it holds no tag.
std::string Filler(std::size_t bytes) {
    const std::string line = "Plain text that only fills the document up to its size.\n";
    std::string text;
    while (text.size() + line.size() <= bytes) text += line;
    text.append(bytes - text.size(), '.');
    return text;
}

// The top document: every kind of link, several to a line, so that line numbers vary.
const char kIndex[] = R"html(<!DOCTYPE html>
<html><head><title>Top</title>
<link rel="stylesheet" href="css/site.css">
<meta http-equiv="refresh" content="30; url=guide/intro.html">
<script src="js/app.js"></script> <script src="js/missing.js"></script>
</head>
<body background="img/bg.jpg">
<h1 id="section">Links</h1>
<p>Relative: <a href="about.html">a</a> <a href="About.html">b</a> <a href="ABOUT.html">c</a>
<a href="./about.html">d</a> <a href="guide/./intro.html">e</a> <a href="guide/../about.html">f</a>
<a href="../about.html">g</a> <a href="../../../../secret.html">h</a> <a href="guide//ch1.html">i</a>
<p>Site-absolute: <a href="/guide/intro.html">a</a> <a href="/guide/">b</a> <a href="/guide">c</a>
<a href="/">d</a> <a href="/../about.html">e</a>
<p>Directories: <a href="guide/">a</a> <a href="docs/">b</a> <a href="dflt/">c</a>
<a href="noindex/">d</a> <a href="noindex">e</a> <a href="missingdir/">f</a>
<p>Own address: <a href="http://www.example.org/about.html">a</a> <a href="http://www.example.org">b</a>
<a href="http://www.example.org/">c</a> <a href="HTTP://WWW.EXAMPLE.ORG/about.html">d</a>
<a href="http://www.example.org.other.net/x.html">e</a> <a href="http://www.example.org/../about.html">f</a>
<a href="http://www.example.org/icons/folder.gif">g</a> <a href="//www.example.org/guide/">h</a>
<a href="//cdn.example.net/lib.js">i</a>
<p>Off root: <img src="/icons/folder.gif" alt=""> <img src="/ICONS/back.gif" alt="">
<img src="/icons/missing.gif" alt=""> <a href="/cgi-bin/search.cgi?q=1">a</a>
<a href="/icons/../htdocs/about.html">b</a> <a href="/icons/../../../secret.html">c</a>
<p>Query and fragment: <a href="about.html?x=1#team">a</a> <a href="?print=1">b</a> <a href="">c</a>
<a href="#section">d</a> <a href="#">e</a> <a href="#nosuch">f</a> <a href="about.html#team">g</a>
<a href="about.html#nobody">h</a> <a href="guide/intro.html#start">i</a> <a href="missing.html?a=1#b">j</a>
<p>Escapes: <a href="my%20page.html">a</a> <a href="my page.html">b</a> <a href="caf%C3%A9.html">c</a>
<a href="café.html">d</a> <a href="x%23y.html">e</a> <a href="x#y.html">f</a> <a href="%2e%2e/about.html">g</a>
<a href="%41bout.html">h</a> <a href="100%25.html">i</a> <a href="100%.html">j</a> <a href="bad%zz.html">k</a>
<p>References: <a href="a&amp;b.html">a</a> <a href="a&b.html">b</a> <a href="a&#38;b.html">c</a>
<a href="a&#x26;b.html">d</a> <a href="caf&eacute;.html">e</a> <a href="about.html?a=1&amp;b=2">f</a>
<a href="&#97;bout.html">g</a>
<p>Elsewhere: <a href="mailto:webmaster@example.org">a</a> <a href="MAILTO:info@example.org">b</a>
<a href="ftp://ftp.example.org/pub/">c</a> <a href="javascript:void(0)">d</a>
<a href="https://www.example.net/">e</a> <a href="http://other.example.com/page.html">f</a>
<a href="news:comp.infosystems">g</a>
<p>Files: <a href="alias.html">a</a> <a href="dangling.html">b</a> <a href="linkdir/one.html">c</a>
<a href="realdir/one.html">d</a> <a href="zlink/intro.html">e</a> <a href="outlink/outside.html">f</a>
<a href="pipe.html">g</a> <a href=".hidden.html">h</a> <a href=".hiddendir/page.html">i</a>
<a href=".hiddendir/">j</a> <a href="legacy.html">k</a> <a href="UPPER.HTML">l</a>
<a href="ignored/page.html">m</a> <a href="private/page.html">n</a> <a href="big.html">o</a>
<a href="large1.html">p</a> <a href="bad.html">q</a> <a href="nul.html">r</a> <a href="empty.html">s</a>
<a href="contact.htm">t</a> <a href="frames.html">u</a> <a href="data.htmlx">v</a> <a href="odd/">w</a>
<p>Spelling: <a href=" about.html ">a</a> <A HREF=about.html>b</A>
<a title="href=fake.html" href='About.html'>c</a> <a href="about.html" href="second.html">d</a>
<a href>e</a>
<p><a href="img/logo.png"><img src="img/logo.png" alt=""
 srcset="img/logo.png 1x, img/logo-2x.png 2x, img/logo-3x.png 3x"></a>
<form action="/cgi-bin/form.cgi"></form> <isindex action="search.html">
</body></html>
)html";

// The tags that only LinkTags=All reads.
const char kFrames[] = R"html(<iframe src="guide/"></iframe> <frame src="about.html">
<audio src="media/sound.ogg"></audio>
<video src="media/clip.mp4" poster="img/photo.jpg"><track src="media/subs.vtt">
<source src="media/clip.webm" srcset="img/a.png 1x, img/b.png 2x"></video>
<embed src="media/x.swf"> <object data="media/doc.pdf"></object>
<map><area href="about.html#team"></map> <input type="image" src="img/logo.png">
<button formaction="/cgi-bin/b.cgi">b</button>
<meta http-equiv="Refresh" content="0;URL='contact.htm'"> <meta http-equiv="refresh" content="5">
<meta content="3, docs/" http-equiv="refresh"> <script src="//cdn.example.net/lib.js"></script>
<img srcset="img/photo.jpg 480w, img/missing.jpg 1024w" src="img/photo.jpg" alt="">
)html";

// Writes the site under tree: data/ (profile, reports/), srv/ (server root: icons/, cgi-bin/,
// secret.html beside the document root), srv/htdocs/ (document root), outside/ (a directory
// outside both roots, reached through a symbolic link).
void WriteSite(const TempTree& tree) {
    const std::string d = "srv/htdocs/";
    const std::pair<std::string, std::string> files[] = {
        {"srv/icons/folder.gif", "GIF89a"},
        {"srv/icons/back.gif", "GIF89a-back"},
        {"srv/cgi-bin/search.cgi", "#!/bin/sh\n"},
        {"srv/secret.html", R"(<a href="htdocs/index.html">beside the document root</a>)"},
        {"outside/outside.html", R"(<a href="../index.html">up</a> <a href="near.html">n</a>)"},
        {"outside/near.html", "near"},
        {d + "index.html", kIndex},
        {d + "about.html",
         R"(<h2 id="team">Team</h2> <a href="index.html">top</a> <a href="#team">here</a>
<a href="About.html">twin</a> <a name="old">old</a>)"},
        {d + "About.html", R"(<a href="about.html">the other twin</a>)"},
        {d + "contact.htm",
         R"(<a href="mailto:someone@example.org">mail</a> <a href="index.html#section">top</a>)"},
        {d + "a&b.html", R"(<a href="index.html">top</a>)"},
        {d + "my page.html", R"(<a href="./index.html">top</a>)"},
        {d + "café.html", R"(<a href="index.html#caf%C3%A9">top</a>)"},
        {d + "x#y.html", R"(<a href="index.html">top</a>)"},
        {d + "100%.html", R"(<a href="index.html">top</a>)"},
        {d + "empty.html", ""},
        {d + "nul.html",
         std::string("<a href=\"a") + '\0' + "b.html\">nul</a> <a href=about.html>"},
        {d + "bad.html", R"(<a href="about.html">ok</a> <a href="guide/intro.html")"},
        {d + "big.html", "<a href=\"about.html\">too big to read</a>\n" + Filler(140000)},
        {d + "large1.html", "<a href=\"large2.html\">next</a>\n" + Filler(100000) +
                                "<a href=\"about.html#team\">end</a>\n"},
        {d + "large2.html", "<a href=\"large1.html\">back</a>\n" + Filler(60000) +
                                "<a href=\"missing-large.html\">end</a>\n"},
        {d + "orphan.html", R"(<a href="index.html">nobody links here</a>)"},
        {d + "selfish.html",
         R"(<a href="selfish.html">me</a> <a href="#top">top</a> <a href="">again</a>)"},
        {d + "legacy.htm", R"(<a href="index.html">linked only as .html</a>)"},
        {d + "UPPER.HTML", R"(<a href="index.html">upper-case type</a>)"},
        {d + "data.htmlx", R"(<a href="index.html">a type that begins with .html</a>)"},
        {d + "frames.html", kFrames},
        {d + "orphan.txt", "nobody links here"},
        {d + "robots.txt", "User-agent: *\n"},
        {d + ".hidden.html", R"(<a href="index.html">hidden</a>)"},
        {d + ".hiddendir/page.html", R"(<a href="../index.html">hidden directory</a>)"},
        {d + "css/site.css", "body { background: url(../img/bg.png) }"},
        {d + "js/app.js", "console.log('app');"},
        {d + "img/logo.png", "PNG-logo"},
        {d + "img/logo-2x.png", "PNG-logo-2x"},
        {d + "img/photo.jpg", "JPEG-photo"},
        {d + "img/unused.gif", "GIF-unused"},
        {d + "media/sound.ogg", "OggS"},
        {d + "media/clip.mp4", "mp4"},
        {d + "realdir/index.html", R"(<a href="one.html">one</a> <a href="../index.html">up</a>)"},
        {d + "realdir/one.html", R"(<a href="index.html">index</a>)"},
        {d + "guide/index.html",
         R"(<a href="intro.html">intro</a> <a href="../index.html">top</a>
<a href="./ch1.html">one</a> <a href="deep/a/b/leaf.html">leaf</a> <a href="based.html">based</a>)"},
        {d + "guide/intro.html",
         R"(<p id="start">Start</p> <a href="ch1.html#s1">one</a> <a href="/guide/ch2.html">two</a>
<a href="../about.html#team">team</a> <a href="../About.html#team">no anchor in the twin</a>)"},
        {d + "guide/ch1.html",
         R"(<h2 id="s1">One</h2> <a href="ch2.html">two</a> <img src="../img/logo.png" alt="">)"},
        {d + "guide/ch2.html",
         R"(<a href="ch1.html#nope">one</a> <a href="ch3.html">three, missing</a>
<a href="../guide/ch1.html#s1">one again</a>)"},
        {d + "guide/based.html",
         R"(<html><head><base href="/docs/"></head><body> <a href="page.html">page</a>
<a href="missing.html">missing</a> <a href="#top">top</a> <a href="../about.html">about</a>)"},
        {d + "guide/deep/a/b/leaf.html",
         R"(<a href="../../../../index.html">top</a> <a href="../../../../../../../about.html">far</a>
<a href="../../../intro.html">intro</a> <a href="../../../../../secret.html">beside the root</a>
<a href="/icons/../secret.html">server root's own</a> <a href="../../../../img/photo.jpg">p</a>)"},
        {d + "docs/index.htm", R"(<a href="page.html">page</a>)"},
        {d + "docs/page.html", R"(<a href="index.htm">index</a> <a href="../index.html">top</a>)"},
        {d + "dflt/default.html", R"(<a href="../index.html">top</a>)"},
        {d + "noindex/file.txt", "text"},
        {d + "odd/index.html/", ""},  // a directory with the first index document's name
        {d + "odd/index.htm", R"(<a href="./">here</a> <a href="index.html/">the directory</a>)"},
        {d + "noindex/sub/", ""},
        {d + "ignored/page.html", R"(<a href="../index.html">skipped by the walk</a>)"},
        {d + "private/page.html", R"(<a href="../index.html">left out of the report</a>)"},
        {d + "private/notes.txt", "private notes"},
    };
    for (const auto& [path, content] : files) tree.Write(path, content);

    fs::create_symlink("about.html", tree.Path(d + "alias.html"));
    fs::create_symlink("nowhere.html", tree.Path(d + "dangling.html"));
    fs::create_symlink("nowhere.png", tree.Path(d + "img/dangling.png"));
    fs::create_directory_symlink("realdir", tree.Path(d + "linkdir"));  // walked before realdir
    fs::create_directory_symlink("guide", tree.Path(d + "zlink"));      // walked after guide
    fs::create_directory_symlink("../../outside", tree.Path(d + "outlink"));
    fs::create_directory_symlink("..", tree.Path(d + "guide/up"));  // the document root again
    fs::create_directory_symlink("..", tree.Path(d + "above"));     // holds the document root
    ASSERT_EQ(mkfifo(tree.Path(d + "pipe.html").c_str(), 0644), 0);
}

// The profile of one run; macros from the source tree, the report in data/reports/.
std::string Profile(const TempTree& tree, const std::string& extra) {
    const std::string macros = kGoldenDir + "/macros/";
    return "[Vexlink]\nDebug=Off\nMemAlloc=32\nCheckLinks=No\nServerRoot=" + tree.Path("srv") +
           "\nServerURL=http://www.example.org\nDocumentRoot=" + tree.Path("srv/htdocs") +
           "\nTopHTML=index.html\nIndexTypes=index.html,index.htm,default.html\n"
           "HTMLTypes=.html,.htm\nOffRoot=/icons/,/cgi-bin/\nIgnorePrint=" +
           tree.Path("srv/htdocs/private") + "\nIgnoreDir=" + tree.Path("srv/htdocs/ignored") +
           "\n" + extra +
           "ReportDesc1=Every variable of every record\nReportKey1=Golden\nReportDefault=1\n"
           "\n[Golden]\nvlInit=" +
           macros + "init.rexx\nvlSSec=" + macros + "ssec.rexx\nvlLine=" + macros +
           "line.rexx\nvlESec=" + macros + "esec.rexx\nvlTerm=" + macros +
           "term.rexx\nReport=reports/records.txt\n";
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Where two texts first differ, as a message: the line number and both lines.
std::string FirstDifference(const std::string& expected, const std::string& actual) {
    std::vector<std::string> e = Lines(expected);
    std::vector<std::string> a = Lines(actual);
    for (std::size_t i = 0; i < e.size() || i < a.size(); ++i) {
        if (i < e.size() && i < a.size() && e[i] == a[i]) continue;
        std::ostringstream out;
        out << "first difference at line " << i + 1 << " (golden has " << e.size()
            << " lines, output " << a.size()
            << ")\n  golden: " << (i < e.size() ? e[i] : "<end of file>")
            << "\n  output: " << (i < a.size() ? a[i] : "<end of file>");
        // The report record it belongs to: the golden's last record text before the line.
        for (std::size_t k = std::min(i, e.size()); k-- > 0;) {
            if (e[k].rfind("vllDoc=", 0) == 0) {
                out << "\n  in the record of golden line " << k + 1 << ": " << e[k];
                break;
            }
            if (e[k] == "# report") break;
        }
        return out.str();
    }
    return "the texts differ only in their last line end";
}

struct GoldenRun {
    const char* golden;   // file name in tests/scan/golden/
    const char* profile;  // keys of the main section that make this run
};

// The whole output of the local scan stays byte for byte as it was: status lines in their
// order, the Summary line, the exit status and every variable of every record in the report.
TEST(ScanOutputGolden, StatusLinesSummaryAndEveryRecordVariableAreUnchanged) {
    const GoldenRun runs[] = {
        {"basic.golden", "LinkTags=Basic\nCheckAnchors=No\nEquivalentHTMLTypes=No\n"},
        {"all_tags.golden", "LinkTags=All\nCheckAnchors=Yes\nEquivalentHTMLTypes=Yes\n"},
    };
    const std::string binary = BinaryUnderTest();
    // The walk parses each document itself (1), or threads read and parse ahead of it (4, also
    // on a machine with one core), and the steps after the walk run on as many threads: the
    // output must be the same.
    const char* const parseThreads[] = {"1", "4"};
    for (const GoldenRun& run : runs) {
        for (const char* threads : parseThreads) {
            SCOPED_TRACE(std::string(run.golden) + ", VEXLINK_PARSE_THREADS=" + threads +
                         ", VEXLINK_STEP_THREADS=" + threads);
            if (UpdateGolden() && std::string(threads) != "1") continue;
            ASSERT_EQ(setenv("VEXLINK_PARSE_THREADS", threads, 1), 0);
            ASSERT_EQ(setenv("VEXLINK_STEP_THREADS", threads, 1), 0);
            TempTree tree;
            WriteSite(tree);
            if (HasFatalFailure()) return;
            tree.Write("data/Vexlink.INI", Profile(tree, run.profile));
            tree.Write("data/reports/", "");
            RunResult result =
                RunProgram(binary, {"--batch", "--verbose", "--data-dir", tree.Path("data")}, 60);
            unsetenv("VEXLINK_PARSE_THREADS");
            unsetenv("VEXLINK_STEP_THREADS");

            std::string actual = "# exit status: " + std::to_string(result.status) +
                                 "\n# standard output\n" + result.out + "# standard error\n" +
                                 result.err + "# report\n" + tree.Read("data/reports/records.txt");
            actual = ReplaceAll(actual, tree.Root(), "<TMP>");
            const std::string goldenPath = kGoldenDir + "/" + run.golden;
            if (UpdateGolden()) {
                std::ofstream(goldenPath, std::ios::binary) << actual;
                std::cout << "wrote " << goldenPath << " with " << binary << "\n";
                continue;
            }
            std::string expected = ReadWholeFile(goldenPath);
            ASSERT_FALSE(expected.empty()) << "no golden file " << goldenPath;
            if (actual != expected) {
                const std::string kept =
                    fs::path(tree.Root()).parent_path().string() + "/" + run.golden + ".actual";
                std::ofstream(kept, std::ios::binary) << actual;
                ADD_FAILURE() << binary << ": the output differs from " << goldenPath << "\n"
                              << FirstDifference(expected, actual) << "\nwhole output: " << kept
                              << " (diff -u " << goldenPath << " " << kept << ")";
            }
        }
    }
}

}  // namespace
