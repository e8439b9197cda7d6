// The classic splitting of an http link into its pieces, in place.
#include "url/break_url.h"

#include <strings.h>

#include <cstring>

namespace {

// Length of the scheme with its "://": 8 for https (written in any case), else 7.
std::size_t PrefixLength(const char* URL) { return strncasecmp(URL, "https://", 8) == 0 ? 8 : 7; }

}  // namespace

int BreakURL(char* URL, char** Key, char** Host, char** Port, char** File, char** Anchor) {
    *Key = *Host = *Port = *File = *Anchor = nullptr;
    if (strncasecmp(URL, "HTTP", 4) != 0) return -1;  // the remote checks' URL_NOT_HTTP

    // The rest is taken to be "://" (or "s://") without looking. A link shorter than that
    // gets an empty host instead of a read past its end.
    std::size_t schemeLen = PrefixLength(URL);
    std::size_t len = std::strlen(URL);
    *Key = URL;
    if (len > schemeLen - 2) URL[schemeLen - 2] = '\0';  // Key reads "http:" or "https:"
    char* p = URL + (len < schemeLen ? len : schemeLen);
    *Host = p;

    // The first colon anywhere after the host's start counts as the port's start.
    if (char* colon = std::strchr(p, ':'); colon != nullptr) {
        *colon = '\0';
        p = colon + 1;
        *Port = p;
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == '/') *p++ = '\0';
        *File = p;
    } else {
        char* slash = std::strchr(p, '/');
        if (slash == nullptr) return 0;
        *slash = '\0';
        *File = slash + 1;
    }

    if (char* hash = std::strchr(*File, '#'); hash != nullptr) {
        *hash = '\0';
        *Anchor = hash + 1;
    }
    return 0;
}
