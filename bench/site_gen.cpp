/*
 * Builds a synthetic web site on disk whose generated pages depend only on the SiteShape given.
 * GenerateSite first makes the directories and counts them, then writes the images, then the pages
 * in number order. A page's path follows from its number and the directory list, so a link can
 * name a page that is not written yet. The links are drawn from one random sequence; adding or
 * moving a draw changes the pages after it.
 */
#include "site_gen.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Directory k of the site: the base-4 digits of k + 1 as nested directories, so the tree
// grows in depth as well as in breadth ("d1/d2/d3").
std::string DirectoryOf(int k) {
    std::vector<int> digits;
    // Digits come out lowest first, hence the reverse walk below. k = 5 gives 6, digits 2 and 1,
    // path "d1/d2". Starting at k + 1 keeps the path from being empty for k = 0.
    for (int n = k + 1; n > 0; n /= 4) digits.push_back(n % 4);
    std::string path;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (!path.empty()) path += "/";
        path.append("d").append(std::to_string(*it));
    }
    return path;
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

SiteCounts GenerateSite(const std::string& root, const SiteShape& shape) {
    SiteCounts counts;
    fs::path docs = fs::path(root) / "docs";
    fs::create_directories(docs / "img");
    // Rounds up so that a partly filled last directory counts: 1251 documents at 50 each need 26.
    int dirCount =
        (shape.documents + shape.documentsPerDirectory - 1) / shape.documentsPerDirectory;
    std::vector<std::string> dirs(static_cast<std::size_t>(dirCount));
    for (int k = 0; k < dirCount; ++k) {
        dirs[static_cast<std::size_t>(k)] = DirectoryOf(k);
        fs::create_directories(docs / dirs[static_cast<std::size_t>(k)]);
    }
    // Counted from the disk, so docs/img is included, while docs itself is not.
    for (auto it = fs::recursive_directory_iterator(docs); it != fs::recursive_directory_iterator();
         ++it) {
        if (it->is_directory()) counts.directories += 1;
    }
    int images = shape.documents / 10 + 1;
    for (int i = 0; i < images; ++i) {
        WriteFile(docs / "img" / ("i" + std::to_string(i) + ".gif"), "GIF89a");
        counts.otherFiles += 1;
    }
    auto pathOf = [&](int doc) {
        return "/" + dirs[static_cast<std::size_t>(doc / shape.documentsPerDirectory)] + "/p" +
               std::to_string(doc) + ".html";
    };
    // Every 50th document is an orphan: nothing links to it. Images in the upper half of the
    // image numbers are never linked either.
    auto linkable = [&](int doc) { return doc % 50 != 49; };
    std::mt19937 gen(shape.seed);
    // Plain modulo rather than a standard distribution, whose results may differ between
    // libraries; n must be above 0.
    auto pick = [&](int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); };
    for (int doc = 0; doc < shape.documents; ++doc) {
        std::string text = "<HTML><HEAD><TITLE>Page " + std::to_string(doc) +
                           "</TITLE><LINK REL=stylesheet HREF=\"/img/i0.gif\"></HEAD>\n<BODY>\n";
        int dirOf = doc / shape.documentsPerDirectory;
        // Starts at 1 because the stylesheet link in the head is the first of linksPerDocument.
        for (int l = 1; l < shape.linksPerDocument; ++l) {
            int kind = pick(100);
            int target = pick(shape.documents);
            while (!linkable(target)) target = pick(shape.documents);
            if (kind < 45) {
                text += "<P>See <A HREF=\"" + pathOf(target) + "\">page " + std::to_string(target) +
                        "</A>.\n";
            } else if (kind < 65) {
                // In a partly filled last directory the draw can pass the end: with 1251 documents
                // at 50 each, page 1250 may draw 1299, so it falls back to the directory's first
                // page, 1250.
                int local = dirOf * shape.documentsPerDirectory + pick(shape.documentsPerDirectory);
                if (local >= shape.documents || !linkable(local))
                    local = dirOf * shape.documentsPerDirectory;
                text += "<P><a href='p" + std::to_string(local) + ".html#s" + std::to_string(l) +
                        "'>near</a>\n";
            } else if (kind < 75) {
                text += "<IMG SRC=\"/img/i" + std::to_string(pick(images / 2 + 1)) +
                        ".gif\" ALT=\"picture\">\n";
            } else if (kind < 80) {
                text += "<A HREF=\"/" + dirs[static_cast<std::size_t>(pick(dirCount))] +
                        "/\">a section</A>\n";
            } else if (kind < 85) {
                text +=
                    "<A HREF=\"/missing/m" + std::to_string(pick(1000)) + ".html\">broken</A>\n";
            } else if (kind < 90) {
                text += "<A HREF=\"http://ext" + std::to_string(pick(50)) +
                        ".example.net/x.html\">elsewhere</A>\n";
            } else if (kind < 95) {
                text += "<A HREF=\"mailto:user" + std::to_string(pick(20)) +
                        "@example.org\">mail</A>\n";
            } else {
                text += "<A HREF=\"" + pathOf(target) + "?from=" + std::to_string(doc) +
                        "\">query</A>\n";
            }
        }
        text += "<!-- generated page -->\n</BODY></HTML>\n";
        // With its leading slash the path would be absolute and replace docs instead of being
        // appended to it.
        WriteFile(docs / pathOf(doc).substr(1), text);
        counts.documents += 1;
    }
    return counts;
}
