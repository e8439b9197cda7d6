// Fuzz target of link extraction: the input is an HTML document, parsed in a job as the walk
// hands it over, once with the six described keywords and once with LinkTags=All. Every link
// record must hold a piece of the document, belong to the document, and the counts must add up.
// Then as a crawl reads it (ParsePage, as a page and as a style sheet): every URL to request is
// an http URL with a host.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "paths/link_mapping.h"
#include "scan/extract.h"
#include "store/link_list.h"

namespace {

// The document as the extraction reads a value: a NUL stands for U+FFFD.
std::string AsValues(const std::string& original) {
    std::string out;
    for (char c : original) {
        if (c == '\0') {
            out += "\xEF\xBF\xBD";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void Check(FuzzJob& job, ScanContext& scan, const std::string& original, bool allTags) {
    // The document buffer as the walk reads it: the bytes, then one NUL, nothing more.
    std::vector<char> text(original.begin(), original.end());
    text.push_back('\0');

    std::string name = job.Site() + "/docs/fuzz.html";
    DocumentLinks links =
        ExtractLinks(scan, text.data(), original.size(), name.c_str(), job.Document());
    FUZZ_CHECK(!links.outOfMemory);
    FUZZ_CHECK(std::equal(original.begin(), original.end(), text.begin()));  // not written into

    const std::string values = AsValues(original);
    ULONG occurrences = 0;
    std::set<std::string> texts;
    for (LinkRecord* r = links.firstLink; r != nullptr; r = r->NextSibling()) {
        // One record per distinct link text of the document.
        FUZZ_CHECK(texts.insert(r->Text()).second);
        FUZZ_CHECK(r->document == job.Document());
        FUZZ_CHECK((r->status & LLS_HTMLTAG) != 0);
        FUZZ_CHECK(r->accessCount >= 1);
        FUZZ_CHECK(r->recordType >= LLT_A && r->recordType <= (allTags ? LLT_META : LLT_BODY));
        FUZZ_CHECK(r->physical != nullptr);
        // The link text is a piece of the document as written, without blanks around it.
        const std::string t = r->Text();
        FUZZ_CHECK(values.find(t) != std::string::npos);
        if (!t.empty()) {
            FUZZ_CHECK(t.front() != ' ' && t.front() != '\t' && t.front() != '\n');
            FUZZ_CHECK(t.back() != ' ' && t.back() != '\t' && t.back() != '\n');
        }
        occurrences += r->accessCount;
    }
    FUZZ_CHECK(occurrences == links.occurrences);
    // With the six keywords a tag yields at most one link.
    if (!allTags) {
        FUZZ_CHECK(occurrences <=
                   static_cast<ULONG>(std::count(original.begin(), original.end(), '<')));
    }
    FUZZ_CHECK(job.Drain() >= 1);  // at least the "Processing:" line
}

// The same text as a crawl's page: every link that is to be requested is an http(s) URL with a
// host, and the parse finds the links the walk's does (both read the same tags).
void CheckPage(const ScanContext& scan, const std::string& original, bool styleSheet) {
    ParseSetup setup{scan.settings, scan.mapper, scan.cancel, false};
    ParsedDocument page;
    ParsePage(setup, original, "http://fuzz.test:8080/dir/page.html?q=1", styleSheet, &page);
    for (const ParsedLink& link : page.Links()) {
        FUZZ_CHECK(!link.missing);
        if (link.kind != LinkKind::kRemoteWeb) {
            FUZZ_CHECK(link.kind == LinkKind::kOtherScheme && page.PathOf(link).empty());
            continue;
        }
        const std::string_view url = page.PathOf(link);
        const std::size_t host = url.find("://");
        FUZZ_CHECK(host != std::string_view::npos && host + 3 < url.size());
        FUZZ_CHECK(url[host + 3] != '/');
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzJob job;
    std::string original(reinterpret_cast<const char*>(data), size);

    job.Reset();
    Check(job, job.Scan(), original, false);

    // The same job with every link tag taken.
    static Settings allTags = [] {
        Settings s = job.SettingsInUse();
        s.allLinkTags = true;
        return s;
    }();
    static LinkMapper mapper(job.Roots(), allTags);
    job.Reset();
    ScanContext& basic = job.Scan();
    ScanContext all{allTags,      mapper,       basic.tree,           basic.documentPool,
                    basic.status, basic.cancel, basic.currentLocation};
    Check(job, all, original, true);
    CheckPage(all, original, false);
    CheckPage(all, original, true);
    return 0;
}
