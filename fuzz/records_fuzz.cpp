// Fuzz target of the whole way from a document to the records: the input is the content of one
// document of the scratch site, and the site is walked as a job walks it (the document is read,
// its links extracted and verified), then the files the links reach are marked. The document's
// records must hold pieces of it, every mark must agree with a plain search of the tree, and
// every status line must be shown without control characters.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "fuzz_support.h"
#include "paths/orphans.h"
#include "scan/walk.h"
#include "store/link_list.h"

namespace {

constexpr ULONG kDocumentPool = 4u * 1024 * 1024;

// Every record of the tree at root, depth first.
void Collect(LinkRecord* start, std::vector<LinkRecord*>* out) {
    for (LinkRecord* r = start; r != nullptr; r = r->NextSibling()) {
        out->push_back(r);
        Collect(r->FirstChild(), out);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzJob job;
    static Pool documents(kDocumentPool);
    static const std::string docs = job.Roots().documentRoot;
    static const std::string name = docs + "/fuzz.html";
    // The document is the scratch file, named in the site through a symbolic link.
    static const bool linked = [] {
        std::filesystem::create_symlink(WriteScratchFile(nullptr, 0), name);
        return true;
    }();
    FUZZ_CHECK(linked && documents.Valid());

    job.Reset();
    WriteScratchFile(data, size);
    StatusQueue queue;
    StatusReporter status(&queue);
    CancelToken cancel;
    const Settings& settings = job.SettingsInUse();
    ScanContext scan{settings, job.Mapper(), job.Tree(), documents, status, cancel, docs};
    LinkRecord* root = job.Tree().First();
    FUZZ_CHECK(WalkDirectory(scan, docs, root) == WalkResult::kComplete);
    MarkReachedFiles(root, status, cancel);

    // The document: its records hold the distinct link texts it was cut into.
    LinkRecord* document = nullptr;
    for (LinkRecord* r = root->FirstChild(); r != nullptr; r = r->NextSibling()) {
        if (std::strcmp(r->Text(), "fuzz.html") == 0) document = r;
    }
    FUZZ_CHECK(document != nullptr);
    FUZZ_CHECK(document->status == (LLS_HTML | (document->status & LLS_MATCHED)));
    FUZZ_CHECK(document->FileSize() == size);
    const std::string original = AsText(data, size);
    // The whole document is read for links, a NUL in a value as U+FFFD.
    std::string values;
    for (char c : original) values += c == '\0' ? std::string("\xEF\xBF\xBD") : std::string(1, c);
    std::set<std::string> texts;
    ULONG occurrences = 0;
    for (LinkRecord* r = document->FirstChild(); r != nullptr; r = r->NextSibling()) {
        FUZZ_CHECK(texts.insert(r->Text()).second);
        FUZZ_CHECK(r->document == document);
        FUZZ_CHECK((r->status & LLS_HTMLTAG) != 0);
        FUZZ_CHECK(r->accessCount >= 1);
        FUZZ_CHECK(values.find(r->Text()) != std::string::npos);
        occurrences += r->accessCount;
    }
    FUZZ_CHECK(occurrences == document->accessCount);

    // Every link reaches exactly the file record a plain search of the tree finds, and only
    // the files some link of another document reaches are marked.
    std::vector<LinkRecord*> records;
    Collect(root, &records);
    std::set<const LinkRecord*> reached;
    const FileRecordIndex files(root);
    for (LinkRecord* r : records) {
        if (!(r->status & LLS_HTMLTAG)) continue;
        LinkRecord* target = files.Find(r->physical);
        FUZZ_CHECK(target == FindFileRecord(root, r->physical));
        if (target == nullptr) continue;
        FUZZ_CHECK(!(target->status & LLS_DIRECTORY));
        FUZZ_CHECK(target == r->document || (target->status & LLS_MATCHED) != 0);
        FUZZ_CHECK(EqualNoCase(target->physical, r->physical));
        if (target != r->document) reached.insert(target);  // its own links mark nothing
    }
    for (LinkRecord* r : records) {
        FUZZ_CHECK(((r->status & LLS_MATCHED) != 0) == (reached.count(r) != 0));
    }

    // Status lines are shown on one line each, without control characters.
    int lines = 0;
    while (auto m = queue.Pop(std::chrono::milliseconds(0))) {
        std::string line = m->Line();
        FUZZ_CHECK(line.size() <= 511);
        for (char c : line) {
            FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != '\x7f');
        }
        ++lines;
    }
    FUZZ_CHECK(lines >= 3);  // the directory, the document, the cross reference
    return 0;
}
