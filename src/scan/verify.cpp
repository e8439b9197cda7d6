#include "scan/verify.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "config/settings.h"
#include "net/http_request.h"
#include "net/response.h"
#include "paths/link_mapping.h"
#include "store/link_list.h"

namespace {

void CheckRemote(PHTMLINFOBLOCK HIB, PLL_R LLR) {
    const char* link = RecText(LLR);
    char line[256];
    std::snprintf(line, sizeof line, "Checking: [%-.128s]", link);
    SendMsg(HIB, line, ST_PROGRESS);

    char* answer = nullptr;
    int answerLen = 0;
    int rc = GetURL(link, &answer, &answerLen);
    if (rc != 0) {
        LLR->HTTPStatusCode = rc;
    } else {
        LLR->HTTPStatusCode = GetHTTPStatus(answer, &answerLen);
        LLR->NewHTTP = GetHTMLMoved(HIB, answer);
    }
    std::snprintf(line, sizeof line, "Status=%d [%-.128s]", static_cast<int>(LLR->HTTPStatusCode),
                  link);
    SendMsg(HIB, line, ST_PROGRESS);
    if (LLR->NewHTTP != nullptr) {
        std::snprintf(line, sizeof line, "MOVED Location:->%s", LLR->NewHTTP);
        SendMsg(HIB, line, ST_PROGRESS);
    }
}

}  // namespace

APIRET CheckSetExist(PHTMLINFOBLOCK HIB, PLL_R LLR) {
    char* mapped = nullptr;
    APIRET kind = Cvt2Physical(HIB, RecText(LLR), &mapped);
    MappedName path(mapped);
    return CheckMappedLink(HIB, LLR, kind, path.get());
}

APIRET CheckMappedLink(PHTMLINFOBLOCK HIB, PLL_R LLR, APIRET Kind, const char* Path) {
    switch (Kind) {
        case CVT_OFFSITE:
            LLR->Status |= LLS_OFFSITE;
            return 0;
        case CVT_HTTPOFFSITE:
            LLR->Status |= LLS_HTTPOFFSITE;
            if (gCheckLinks) CheckRemote(HIB, LLR);
            return 0;
        case CVT_SERVERROOT:
            LLR->Status |= LLS_SERVERROOT;
            break;
        default:
            break;
    }
    if (Path == nullptr) return 0;  // no memory for the name: nothing can be tested
    if (CheckHTML(Path)) {
        if (CheckHTMLFile(Path) == FFD_NONE) LLR->Status |= LLS_NOTFOUND;
    } else if (FindFileDir(Path) == FFD_NONE) {
        LLR->Status |= LLS_NOTFOUND;
    }
    return 0;
}
