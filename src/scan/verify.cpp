/*
 * Turns a link's mapping into status bits on its record. VerifyLink maps the text and passes on to
 * VerifyMappedLink, which looks up local targets and leaves the bits to RecordVerification; a
 * caller with both results ready can enter there directly.
 */
#include "scan/verify.h"

#include "scan/remote_checks.h"

void VerifyLink(ScanContext& scan, LinkRecord* link) {
    VerifyMappedLink(scan, link, scan.mapper.MapLink(link->Text(), scan.currentLocation));
}

void VerifyMappedLink(ScanContext& scan, LinkRecord* link, const MappedLink& mapped) {
    bool missing = mapped.IsLocal() && LocalTargetMissing(scan.mapper, mapped.path);
    RecordVerification(scan, link, mapped.kind, mapped.path, missing);
}

bool LocalTargetMissing(const LinkMapper& mapper, std::string_view path) {
    if (mapper.IsHTMLName(path)) return mapper.FindHTMLFile(path) == FileKind::kNone;
    return FindFileDir(path) == FileKind::kNone;
}

void RecordVerification(ScanContext& scan, LinkRecord* link, LinkKind kind, std::string_view path,
                        bool missing) {
    // Lets out the lines of remote checks that have ended since the last link.
    if (scan.remote != nullptr) scan.remote->Collect();
    switch (kind) {
        case LinkKind::kOtherScheme:
            link->status |= LLS_OFFSITE;
            return;
        case LinkKind::kRemoteWeb:
            link->status |= LLS_HTTPOFFSITE;
            if (scan.remote != nullptr) {
                // With an empty path the mapping gave no URL of its own, so the link's text is
                // checked.
                scan.remote->Start(link, path.empty() ? std::string_view(link->Text()) : path);
            }
            // Leaves before the missing test, so a remote link never gets LLS_NOTFOUND here.
            return;
        case LinkKind::kServerRoot:
            link->status |= LLS_SERVERROOT;
            break;
        case LinkKind::kLocal:
            break;
    }
    if (missing) link->status |= LLS_NOTFOUND;
}
