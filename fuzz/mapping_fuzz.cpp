// Fuzz target of the link-to-file mapping: the input's first line is the server URL of the job
// (missing: the job's usual one), the rest a link text or directory entry name, optionally
// preceded by three lines that replace the lists OffRoot, IndexTypes and HTMLTypes. Every local
// result must be a name under the root it maps under, with "." and ".." resolved (it never
// climbs above that root); a remote link must come with the http(s) URL to request, another
// scheme without a name.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "config/settings.h"
#include "fuzz_support.h"
#include "paths/link_mapping.h"

namespace {

bool BeginsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Whether a name below its root holds no "." or ".." component and no repeated "/".
bool IsResolved(std::string_view below) {
    for (std::string_view bad : {"//", "/./", "/../"}) {
        if (below.find(bad) != std::string_view::npos) return false;
    }
    for (std::string_view bad : {"/.", "/.."}) {
        if (below.size() >= bad.size() && below.substr(below.size() - bad.size()) == bad) {
            return false;
        }
    }
    return true;
}

// listsAsUsual: the job's own lists (index names that hold no "/" or "." components).
void CheckMapped(const FuzzJob& job, const LinkMapper& mapper, const MappedLink& mapped,
                 bool listsAsUsual) {
    FUZZ_CHECK(mapped.kind == LinkKind::kLocal || mapped.kind == LinkKind::kServerRoot ||
               mapped.kind == LinkKind::kOtherScheme || mapped.kind == LinkKind::kRemoteWeb);
    if (mapped.kind == LinkKind::kRemoteWeb) {
        FUZZ_CHECK(StartsWithNoCase(mapped.path, "http://") ||
                   StartsWithNoCase(mapped.path, "https://"));
        return;
    }
    if (!mapped.IsLocal()) {
        FUZZ_CHECK(mapped.path.empty());
        return;
    }
    FUZZ_CHECK(!mapped.path.empty());
    // A local name stays under the root it maps under, whatever its ".." components.
    const std::string& root =
        mapped.kind == LinkKind::kLocal ? mapper.Roots().documentRoot : mapper.Roots().serverRoot;
    FUZZ_CHECK(BeginsWith(mapped.path, job.Site()));
    FUZZ_CHECK(BeginsWith(mapped.path, root));
    if (mapped.kind == LinkKind::kLocal) {
        FUZZ_CHECK(mapped.path.size() == root.size() || mapped.path[root.size()] == '/');
    }
    if (listsAsUsual) FUZZ_CHECK(IsResolved(std::string_view(mapped.path).substr(root.size())));
    FileKind found = FindFileDir(mapped.path);
    FUZZ_CHECK(found == FileKind::kNone || found == FileKind::kDirectory ||
               found == FileKind::kFile);
    if (mapper.IsHTMLName(mapped.path)) {
        FileKind html = mapper.FindHTMLFile(mapped.path);
        FUZZ_CHECK(html == FileKind::kNone || html == FileKind::kDirectory ||
                   html == FileKind::kFile);
    }
}

// A line as the profile and the documents hand texts over: up to its first NUL.
std::string UpToNul(const std::string& line) { return line.c_str(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzJob job;
    // The job's lists as the profile gives them; each input maps with its own copy.
    Settings settings = job.SettingsInUse();
    SiteRoots roots = job.Roots();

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
    std::string serverURL = parts.empty() ? "http://www.example.org" : UpToNul(parts[0]);
    if (parts.size() == 4) {
        settings.offRoot = SplitList(UpToNul(parts[1]));
        settings.indexTypes = SplitList(UpToNul(parts[2]));
        settings.htmlTypes = SplitList(UpToNul(parts[3]));
    } else if (parts.size() > 1) {
        link = text.substr(parts[0].size() + 1);
    }
    roots.serverURL = serverURL;
    LinkMapper mapper(roots, settings);

    // As the walk maps them: against the document root as the current location. The link
    // ends at its first NUL, as a link cut out of a document does.
    std::string linkText = UpToNul(link);
    const std::string& currentDir = job.Scan().currentLocation;
    const bool listsAsUsual = parts.size() != 4;
    CheckMapped(job, mapper, mapper.MapLink(linkText, currentDir), listsAsUsual);
    CheckMapped(job, mapper, mapper.MapEntryName(linkText, currentDir), listsAsUsual);

    // The list test with the first line as the list.
    (void)StartsWithAnyPrefix(linkText, SplitList(serverURL));
    FUZZ_CHECK(!StartsWithAnyPrefix(linkText, SplitList("")));
    (void)StartsWithAnyPrefix(linkText, settings.offRoot);
    return 0;
}
