// What must read a URL as libcurl does: the host a request goes to, a redirect's Location and
// the scope tests that follow them. The only file of url/ that includes libcurl's header.
#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/text.h"
#include "url/libcurl_init.h"
#include "url/url.h"

namespace {

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextFree {
    void operator()(char* text) const { curl_free(text); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;
using CurlText = std::unique_ptr<char, CurlTextFree>;

std::string Lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = FoldAscii(c);
    return out;
}

// A request URL as libcurl reads it, or null when it cannot.
UrlHandle ReadRequestURL(const std::string& requestURL) {
    InitCurlOnce();
    UrlHandle url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, requestURL.c_str(),
                             CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK) {
        return nullptr;
    }
    return url;
}

// "scheme://host:port" of a URL libcurl has read; empty when it names no host.
std::string OriginOf(CURLU* url) {
    std::string origin;
    for (CURLUPart which : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
        char* part = nullptr;
        if (curl_url_get(url, which, &part, CURLU_DEFAULT_PORT) != CURLUE_OK) return "";
        CurlText text(part);
        if (which == CURLUPART_HOST && *text == '\0') return "";
        origin += Lowered(text.get());
        origin += which == CURLUPART_SCHEME ? "://" : (which == CURLUPART_HOST ? ":" : "");
    }
    return origin;
}

bool IsUnreserved(int byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

// A path as a server compares it: escapes of unreserved characters decoded (RFC 3986, 6.2.2.2),
// then its dot segments removed.
std::string ComparablePath(std::string_view path) {
    std::string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size()) {
            int hi = HexDigitValue(path[i + 1]);
            int lo = HexDigitValue(path[i + 2]);
            if (hi >= 0 && lo >= 0 && IsUnreserved(hi * 16 + lo)) {
                decoded.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        decoded.push_back(path[i]);
    }
    return RemoveDotSegments(decoded);
}

// The origin and the comparable path of url; an empty origin when libcurl cannot read it.
struct Place {
    std::string origin;
    std::string path;
};
Place PlaceOf(std::string_view url) {
    Place place;
    UrlHandle read = ReadRequestURL(RequestURL(url));
    if (!read) return place;
    char* path = nullptr;
    if (curl_url_get(read.get(), CURLUPART_PATH, &path, 0) != CURLUE_OK) return place;
    CurlText text(path);
    place.origin = OriginOf(read.get());
    place.path = ComparablePath(text.get());
    return place;
}

}  // namespace

void InitCurlOnce() {
    static std::once_flag sOnce;
    // Never undone: curl_global_cleanup is not safe while another thread may still use curl,
    // and the process ends soon after its last check anyway.
    std::call_once(sOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string HostOf(const std::string& requestURL) {
    UrlHandle url = ReadRequestURL(requestURL);
    return url ? OriginOf(url.get()) : "";
}

std::string AbsoluteLocation(const std::string& base, const std::string& rawLocation) {
    InitCurlOnce();
    // libcurl refuses a URL with control bytes; a browser escapes them and follows.
    const std::string location = EscapeAfterHost(rawLocation);
    UrlHandle url(curl_url());
    const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;
    char* joined = nullptr;
    if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), flags) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, location.c_str(), flags) != CURLUE_OK ||
        curl_url_get(url.get(), CURLUPART_URL, &joined, 0) != CURLUE_OK) {
        return location;
    }
    CurlText text(joined);
    return text.get();
}

bool SameOrigin(std::string_view a, std::string_view b) {
    const std::string origin = HostOf(RequestURL(a));
    return !origin.empty() && origin == HostOf(RequestURL(b));
}

bool IsUnderPath(std::string_view url, std::string_view scope) {
    const Place in = PlaceOf(url);
    const Place top = PlaceOf(scope);
    if (in.origin.empty() || in.origin != top.origin) return false;
    // libcurl gives every path its leading "/".
    const std::size_t slash = top.path.rfind('/');
    const std::string_view folder =
        std::string_view(top.path).substr(0, slash == std::string::npos ? 0 : slash + 1);
    return std::string_view(in.path).substr(0, folder.size()) == folder;
}
