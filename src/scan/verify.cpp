#include "scan/verify.h"

#include "scan/remote_checks.h"

void VerifyLink(ScanContext& scan, LinkRecord* link) {
    VerifyMappedLink(scan, link, scan.mapper.MapLink(link->Text(), scan.currentLocation));
}

void VerifyMappedLink(ScanContext& scan, LinkRecord* link, const MappedLink& mapped) {
    // Lets out the lines of remote checks that have ended since the last link.
    if (scan.remote != nullptr) scan.remote->Collect();
    switch (mapped.kind) {
        case LinkKind::kOtherScheme:
            link->status |= LLS_OFFSITE;
            return;
        case LinkKind::kRemoteWeb:
            link->status |= LLS_HTTPOFFSITE;
            if (scan.remote != nullptr) {
                scan.remote->Start(link, mapped.path.empty() ? link->Text() : mapped.path);
            }
            return;
        case LinkKind::kServerRoot:
            link->status |= LLS_SERVERROOT;
            break;
        case LinkKind::kLocal:
            break;
    }
    if (scan.mapper.IsHTMLName(mapped.path)) {
        if (scan.mapper.FindHTMLFile(mapped.path) == FileKind::kNone) link->status |= LLS_NOTFOUND;
    } else if (FindFileDir(mapped.path) == FileKind::kNone) {
        link->status |= LLS_NOTFOUND;
    }
}
