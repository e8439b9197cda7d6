// Fuzz target of link extraction: the input is an HTML document, parsed in place in a job as
// the walk hands it over. Every link record must hold a piece of the document, belong to the
// document, and the counts must add up.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "scan/extract.h"
#include "store/link_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzJob job;
    job.Reset();
    std::string original = AsText(data, size);
    // The document buffer as the walk reads it: the bytes, then one NUL, nothing more.
    std::vector<char> text(original.begin(), original.end());
    text.push_back('\0');

    std::string name = job.Site() + "/docs/fuzz.html";
    DocumentLinks links = ExtractLinks(job.Scan(), text.data(), name.c_str(), job.Document());
    FUZZ_CHECK(!links.outOfMemory);
    FUZZ_CHECK(text.back() == '\0');

    ULONG occurrences = 0;
    std::set<std::string> texts;
    for (LinkRecord* r = links.firstLink; r != nullptr; r = r->NextSibling()) {
        // One record per distinct link text of the document.
        FUZZ_CHECK(texts.insert(r->Text()).second);
        FUZZ_CHECK(r->document == job.Document());
        FUZZ_CHECK((r->status & LLS_HTMLTAG) != 0);
        FUZZ_CHECK(r->accessCount >= 1);
        FUZZ_CHECK(r->recordType >= LLT_A && r->recordType <= LLT_BODY);
        FUZZ_CHECK(r->physical != nullptr);
        // The link text was cut out of the document as written.
        FUZZ_CHECK(std::strstr(original.c_str(), r->Text()) != nullptr);
        occurrences += r->accessCount;
    }
    FUZZ_CHECK(occurrences == links.occurrences);
    // A tag yields at most one link.
    FUZZ_CHECK(occurrences <=
               static_cast<ULONG>(std::count(original.begin(), original.end(), '<')));
    FUZZ_CHECK(job.Drain() >= 1);  // at least the "Processing:" line
    return 0;
}
