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
    PHTMLINFOBLOCK HIB = job.HIB();
    std::string original = AsText(data, size);
    // The document buffer as the walk reads it: the bytes, then one NUL, nothing more.
    std::vector<char> text(original.begin(), original.end());
    text.push_back('\0');

    std::string name = job.Site() + "/docs/fuzz.html";
    APIRET rc = SearchHTML(HIB, text.data(), name.c_str());
    FUZZ_CHECK(rc == 0);
    FUZZ_CHECK(text.back() == '\0');

    ULONG occurrences = 0;
    std::set<std::string> texts;
    for (PLL_R r = HIB->TreeAnchor; r != nullptr; r = UnderOf(r)) {
        // One record per distinct link text of the document.
        FUZZ_CHECK(texts.insert(RecText(r)).second);
        FUZZ_CHECK(r->MyParent == job.Document());
        FUZZ_CHECK((r->Status & LLS_HTMLTAG) != 0);
        FUZZ_CHECK(r->AccessCount >= 1);
        FUZZ_CHECK(r->RecordType >= LLT_A && r->RecordType <= LLT_BODY);
        FUZZ_CHECK(r->Physical != nullptr);
        // The link text was cut out of the document as written.
        FUZZ_CHECK(std::strstr(original.c_str(), RecText(r)) != nullptr);
        occurrences += r->AccessCount;
    }
    FUZZ_CHECK(occurrences == HIB->AccessCount);
    // A tag yields at most one link.
    FUZZ_CHECK(occurrences <=
               static_cast<ULONG>(std::count(original.begin(), original.end(), '<')));
    FUZZ_CHECK(job.Drain() >= 1);  // at least the "Processing:" line
    return 0;
}
