#include "scan/verify.h"

#include <cstdio>
#include <string>

#include "net/http_request.h"
#include "net/response.h"

namespace {

void CheckRemote(ScanContext& scan, LinkRecord* link) {
    const char* text = link->Text();
    char line[256];
    std::snprintf(line, sizeof line, "Checking: [%-.128s]", text);
    scan.status.Progress(line);

    std::string answer;
    int rc = GetURL(text, RemoteOptionsOf(scan.settings), &answer);
    if (rc != 0) {
        link->httpStatus = rc;
    } else {
        link->httpStatus = GetHTTPStatus(answer.c_str(), nullptr);
        if (auto moved = MovedLocation(answer.c_str())) {
            link->movedTo = scan.tree.CopyText(*moved);
            if (link->movedTo == nullptr) scan.status.Error("Error obtaining memory GetHTMLMoved");
        }
    }
    std::snprintf(line, sizeof line, "Status=%d [%-.128s]", static_cast<int>(link->httpStatus),
                  text);
    scan.status.Progress(line);
    if (link->movedTo != nullptr) {
        std::snprintf(line, sizeof line, "MOVED Location:->%s", link->movedTo);
        scan.status.Progress(line);
    }
}

}  // namespace

void VerifyLink(ScanContext& scan, LinkRecord* link) {
    VerifyMappedLink(scan, link, scan.mapper.MapLink(link->Text(), scan.currentLocation));
}

void VerifyMappedLink(ScanContext& scan, LinkRecord* link, const MappedLink& mapped) {
    switch (mapped.kind) {
        case LinkKind::kOtherScheme:
            link->status |= LLS_OFFSITE;
            return;
        case LinkKind::kRemoteWeb:
            link->status |= LLS_HTTPOFFSITE;
            if (scan.settings.checkLinks) CheckRemote(scan, link);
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
