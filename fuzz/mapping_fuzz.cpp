// Fuzz target of the link-to-file mapping: the input's first line is the server URL of the job
// (missing: the job's usual one), the rest a link text or directory entry name, optionally
// preceded by three lines that replace the lists OffRoot, IndexTypes and HTMLTypes. Every local
// result must be a name under the site's roots, every other result must come without a name.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/settings.h"
#include "fuzz_support.h"
#include "paths/link_mapping.h"

namespace {

void CheckMapped(const FuzzJob& job, APIRET rc, char* name) {
    FUZZ_CHECK(rc == CVT_LOCAL || rc == CVT_SERVERROOT || rc == CVT_OFFSITE ||
               rc == CVT_HTTPOFFSITE);
    if (rc == CVT_OFFSITE || rc == CVT_HTTPOFFSITE) {
        FUZZ_CHECK(name == nullptr);
        return;
    }
    FUZZ_CHECK(name != nullptr);
    // Every base is the site or a directory in it.
    FUZZ_CHECK(std::strncmp(name, job.Site().c_str(), job.Site().size()) == 0);
    APIRET found = FindFileDir(name);
    FUZZ_CHECK(found == FFD_NONE || found == FFD_DIRECTORY || found == FFD_FILE);
    if (CheckHTML(name)) {
        APIRET html = CheckHTMLFile(name);
        FUZZ_CHECK(html == FFD_NONE || html == FFD_DIRECTORY || html == FFD_FILE);
    }
    std::free(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzJob job;
    PHTMLINFOBLOCK HIB = job.HIB();
    // The lists as the profile gives them, put back after every input.
    static const std::string offRoot = gOffRoot, indexTypes = gIndexTypes, htmlTypes = gHTMLTypes;
    std::snprintf(gOffRoot, sizeof gOffRoot, "%s", offRoot.c_str());
    std::snprintf(gIndexTypes, sizeof gIndexTypes, "%s", indexTypes.c_str());
    std::snprintf(gHTMLTypes, sizeof gHTMLTypes, "%s", htmlTypes.c_str());

    // Lines: server URL, then either the link, or the lists OffRoot, IndexTypes and HTMLTypes
    // (of any content) and then the link.
    std::string text = AsText(data, size);
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t nl; parts.size() < 4 && (nl = text.find('\n', from)) != std::string::npos;
         from = nl + 1) {
        parts.push_back(text.substr(from, nl - from));
    }
    std::string link = text.substr(from);
    std::string serverURL = parts.empty() ? "http://www.example.org" : parts[0];
    if (parts.size() == 4) {
        std::snprintf(gOffRoot, sizeof gOffRoot, "%s", parts[1].c_str());
        std::snprintf(gIndexTypes, sizeof gIndexTypes, "%s", parts[2].c_str());
        std::snprintf(gHTMLTypes, sizeof gHTMLTypes, "%s", parts[3].c_str());
    } else if (parts.size() > 1) {
        link = text.substr(parts[0].size() + 1);
    }
    std::snprintf(HIB->ServerURL, sizeof HIB->ServerURL, "%s", serverURL.c_str());
    HIB->ServerURLLen = static_cast<ULONG>(std::strlen(HIB->ServerURL));

    char* name = nullptr;
    APIRET rc = Cvt2Physical(HIB, link.c_str(), &name);
    CheckMapped(job, rc, name);
    name = nullptr;
    rc = Cvt2PhysicalEntry(HIB, link.c_str(), &name);
    CheckMapped(job, rc, name);

    // The list test with the first line as the list.
    APIRET in = CheckInString(link.c_str(), serverURL.c_str());
    FUZZ_CHECK(in == 0 || in == 1);
    FUZZ_CHECK(CheckInString(link.c_str(), "") == 0);
    (void)CheckInString(link.c_str(), gOffRoot);
    return 0;
}
