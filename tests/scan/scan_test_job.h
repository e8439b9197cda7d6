// A search job for tests of the walk, extraction, verification and orphan detection: real
// pools, a real status queue, and the settings that the tests rely on (restored afterwards).
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/status_queue.h"
#include "config/settings.h"
#include "paths/link_mapping.h"
#include "scan/job.h"
#include "scan/walk.h"
#include "store/link_list.h"
#include "base/pool.h"

// Saves the list settings and MemAlloc, sets the usual values, restores them on destruction.
class ScanSettings {
  public:
    ScanSettings() {
        Save();
        std::snprintf(gIndexTypes, sizeof gIndexTypes, "%s", "index.html,index.htm");
        std::snprintf(gHTMLTypes, sizeof gHTMLTypes, "%s", ".html,.htm");
        std::snprintf(gOffRoot, sizeof gOffRoot, "%s", "/icons/,/cgi-bin/");
        gIgnoreDir[0] = '\0';
        gCheckLinks = 0;
    }
    ~ScanSettings() {
        std::memcpy(gIndexTypes, index_, sizeof index_);
        std::memcpy(gHTMLTypes, html_, sizeof html_);
        std::memcpy(gOffRoot, offRoot_, sizeof offRoot_);
        std::memcpy(gIgnoreDir, ignoreDir_, sizeof ignoreDir_);
        gCheckLinks = checkLinks_;
        gMemAlloc = memAlloc_;
    }
    ScanSettings(const ScanSettings&) = delete;
    ScanSettings& operator=(const ScanSettings&) = delete;

  private:
    void Save() {
        std::memcpy(index_, gIndexTypes, sizeof index_);
        std::memcpy(html_, gHTMLTypes, sizeof html_);
        std::memcpy(offRoot_, gOffRoot, sizeof offRoot_);
        std::memcpy(ignoreDir_, gIgnoreDir, sizeof ignoreDir_);
        checkLinks_ = gCheckLinks;
        memAlloc_ = gMemAlloc;
    }
    char index_[sizeof gIndexTypes];
    char html_[sizeof gHTMLTypes];
    char offRoot_[sizeof gOffRoot];
    char ignoreDir_[sizeof gIgnoreDir];
    ULONG checkLinks_;
    ULONG memAlloc_;
};

// One job's InfoBlock with its URL list and document buffer pool, run on the test's thread.
class TestJob {
  public:
    // Pool sizes as the worker makes them from MemAlloc units.
    explicit TestJob(const std::string& documentRoot, const std::string& serverRoot = "",
                     const std::string& serverURL = "http://www.example.org",
                     ULONG memAllocUnits = 256) {
        // A global pool of the job's own (InfoBlock and status texts), released with it.
        (void)AllocInitSubMem(&global_, kGlobalPoolSize);
        hib = NewInfoBlock(global_);
        hib->hwnd = &queue;
        std::snprintf(hib->DocumentRoot, sizeof hib->DocumentRoot, "%s", documentRoot.c_str());
        hib->DocumentRootLen = static_cast<ULONG>(std::strlen(hib->DocumentRoot));
        std::snprintf(hib->ServerRoot, sizeof hib->ServerRoot, "%s", serverRoot.c_str());
        hib->ServerRootLen = static_cast<ULONG>(std::strlen(hib->ServerRoot));
        std::snprintf(hib->ServerURL, sizeof hib->ServerURL, "%s", serverURL.c_str());
        hib->ServerURLLen = static_cast<ULONG>(std::strlen(hib->ServerURL));
        std::snprintf(hib->SearchKey, sizeof hib->SearchKey, "*.*");
        std::snprintf(hib->CurrentLocation, sizeof hib->CurrentLocation, "%s", hib->DocumentRoot);
        hib->URL = NewLinkList(memAllocUnits * 81920);
        PVOID frb = nullptr;
        if (AllocInitSubMem(&frb, memAllocUnits * 4096) == 0) hib->FRB = frb;
    }
    ~TestJob() {
        Lines();  // returns every queued text to the global pool
        FreeLinkList(hib->URL);
        if (hib->FRB != nullptr) FreeAllSubMem(hib->FRB);
        FreeInfoBlock(hib);
        FreeAllSubMem(global_);
    }
    TestJob(const TestJob&) = delete;
    TestJob& operator=(const TestJob&) = delete;

    // Inserts the root record as the worker does and walks the document root.
    PLL_R Walk() {
        char* rootPath = nullptr;
        Cvt2Physical(hib, "/", &rootPath);
        root = LLInsert(hib->URL, "", rootPath);
        std::free(rootPath);
        root->Status |= LLS_DIRECTORY;
        walkResult = SearchFiles(hib, hib->DocumentRoot, root);
        return root;
    }

    // The status lines posted so far, formatted as the front ends show them.
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        while (auto m = queue.Pop(std::chrono::milliseconds(0))) {
            char line[512] = {};
            SetTextError(m->mp1, m->mp2, line);
            lines.emplace_back(line);
        }
        return lines;
    }

    PVOID global_ = nullptr;
    StatusQueue queue;
    PHTMLINFOBLOCK hib = nullptr;
    PLL_R root = nullptr;
    APIRET walkResult = 0;
};

// The record with text name in the chain under parent (its entries or links), or null.
inline PLL_R Under(PLL_R parent, const std::string& name) {
    if (parent == nullptr) return nullptr;
    for (PLL_R r = NextOf(parent); r != nullptr; r = UnderOf(r)) {
        if (name == RecText(r)) return r;
    }
    return nullptr;
}

// The record at a "/"-separated path of entry names below the root ("a/b.html").
inline PLL_R At(PLL_R root, const std::string& path) {
    PLL_R r = root;
    std::size_t start = 0;
    while (r != nullptr && start <= path.size()) {
        std::size_t slash = path.find('/', start);
        std::string name =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        r = Under(r, name);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return r;
}

// Texts of the records in the chain under parent, in chain order.
inline std::vector<std::string> ChainTexts(PLL_R parent) {
    std::vector<std::string> texts;
    if (parent == nullptr) return texts;
    for (PLL_R r = NextOf(parent); r != nullptr; r = UnderOf(r)) texts.emplace_back(RecText(r));
    return texts;
}
