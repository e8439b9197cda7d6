/*
 * Builds the inputs of a search and reads back its results. A whole search runs first and has its
 * queue drained afterwards; a single stage runs inside a fixture whose members make up the scan
 * context, so they have to be built in order and outlive the scan. The helpers at the end follow
 * the child and sibling links of the record tree to look up what a walk stored.
 */
#include "support/search_fixture.h"

#include <chrono>

Settings TestSettings() {
    Settings s;
    s.memAlloc = 256;
    s.offRoot = {"/icons/", "/cgi-bin/"};
    s.checkLinks = false;
    return s;
}

SearchRequest TestRequest(const std::string& documentRoot, const std::string& serverRoot,
                          const std::string& serverURL) {
    SearchRequest request;
    request.settings = TestSettings();
    request.documentRoot = documentRoot;
    request.serverRoot = serverRoot;
    request.serverURL = serverURL;
    request.topHTML = "index.html";
    return request;
}

std::vector<std::string> DrainLines(StatusQueue& queue) {
    // A wait of zero makes the loop end as soon as the queue is empty, so lines posted later are
    // left for the next call.
    std::vector<std::string> lines;
    while (auto m = queue.Pop(std::chrono::milliseconds(0))) lines.push_back(m->Line());
    return lines;
}

std::vector<std::pair<StatusType, std::string>> DrainTypedLines(StatusQueue& queue) {
    std::vector<std::pair<StatusType, std::string>> lines;
    while (auto m = queue.Pop(std::chrono::milliseconds(0))) {
        lines.emplace_back(m->Type(), m->Line());
    }
    return lines;
}

void WriteMacroFiles(const TempTree& dir, ReportDefinition* def, const std::string& line,
                     const std::function<std::string(const char* slot)>& other) {
    const std::pair<const char*, std::string*> slots[] = {{"init", &def->init},
                                                          {"ssec", &def->startSection},
                                                          {"esec", &def->endSection},
                                                          {"term", &def->term}};
    // Each slot's setting is reached through a pointer into def, so the text written and the path
    // stored belong to the same macro.
    for (const auto& [slot, setting] : slots) {
        std::string file = std::string("m/") + slot + ".rexx";
        dir.Write(file, other(slot));
        *setting = dir.Path(file);
    }
    dir.Write("m/line.rexx", line);
    def->line = dir.Path("m/line.rexx");
}

FinishedSearch RunToEnd(const SearchRequest& request) {
    FinishedSearch out;
    StatusQueue queue;
    out.summary = RunSearch(request, queue, &out.error);
    for (auto& [type, line] : DrainTypedLines(queue)) {
        // The error line is copied before the next statement moves the string away; the other
        // order would store an empty or unspecified text.
        if (type == StatusType::kError) out.errors.push_back(line);
        out.lines.push_back(std::move(line));
    }
    return out;
}

namespace {

// The roots are filled by position, with the URL first, which is the reverse of the parameter
// order here.
SiteRoots RootsOf(const std::string& documentRoot, const std::string& serverRoot,
                  const std::string& serverURL) {
    return SiteRoots{serverURL, serverRoot, documentRoot};
}

Settings WithUnits(ULONG units) {
    Settings s = TestSettings();
    s.memAlloc = units;
    return s;
}

}  // namespace

ScanFixture::ScanFixture(const std::string& documentRoot, const std::string& serverRoot,
                         const std::string& serverURL, ULONG memAllocUnits)
    : ScanFixture(RootsOf(documentRoot, serverRoot, serverURL), WithUnits(memAllocUnits)) {}

// Members are initialised in the order of their declaration, so settings comes first and the
// others read the fixture's own copy. The other constructor passes a temporary that is gone once
// construction ends. With 256 units the list gets 256 * 81920 = 20,971,520 bytes.
ScanFixture::ScanFixture(const SiteRoots& roots, const Settings& s)
    : settings(s),
      mapper(roots, settings),
      tree(settings.memAlloc * 81920),
      documents(settings.memAlloc * 4096),
      scan{settings, mapper, tree, documents, status, cancel, roots.documentRoot} {
    // Without link checking the pointer stays null and FinishChecks does nothing.
    if (settings.checkLinks) {
        remote = std::make_unique<RemoteChecks>(settings, status, tree);
        scan.remote = remote.get();
    }
}

void ScanFixture::FinishChecks() {
    if (remote) remote->Finish(cancel);
}

LinkRecord* ScanFixture::Walk() {
    MappedLink rootPath = mapper.MapLink("/", scan.currentLocation);
    // The root's text is empty, which is why paths given to At start with an entry name and not
    // with a slash.
    root = tree.Append("", rootPath.path.c_str());
    root->status |= LLS_DIRECTORY;
    walkResult = WalkDirectory(scan, mapper.Roots().documentRoot, root);
    FinishChecks();
    return root;
}

void ScanFixture::ExhaustRecordPool() { tree.Exhaust(); }

LinkRecord* Under(LinkRecord* parent, const std::string& name) {
    // Accepting null lets lookups be nested, with a miss at one level passing through as null.
    if (parent == nullptr) return nullptr;
    for (LinkRecord* r = parent->FirstChild(); r != nullptr; r = r->NextSibling()) {
        if (name == r->Text()) return r;
    }
    return nullptr;
}

LinkRecord* At(LinkRecord* root, const std::string& path) {
    LinkRecord* r = root;
    std::size_t start = 0;
    // For "a/b.html" the first round looks up "a" and sets start to 2, and the second finds no
    // slash, looks up "b.html" and stops. A trailing slash or an empty path still gets a round
    // with an empty name, so it looks for a child whose text is empty rather than returning the
    // current record.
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

std::vector<std::string> ChainTexts(LinkRecord* parent) {
    std::vector<std::string> texts;
    if (parent == nullptr) return texts;
    for (LinkRecord* r = parent->FirstChild(); r != nullptr; r = r->NextSibling()) {
        texts.emplace_back(r->Text());
    }
    return texts;
}
