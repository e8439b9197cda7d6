#include "net/remote_url.h"

#include <cstdio>

#include "net/curl_handles.h"
#include "net/remote_checker.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Lower(c);
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

// The scheme of url (the text before its first colon), or empty when it has none.
std::string_view SchemeOf(std::string_view url) {
    std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    for (char c : url.substr(0, colon)) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '+' || c == '-' || c == '.';
        if (!ok) return {};
    }
    return url.substr(0, colon);
}

// Where the authority of url ends (its path, query or fragment begins), given where it starts.
std::size_t AuthorityEnd(std::string_view url, std::size_t start) {
    std::size_t end = url.find_first_of("/?#", start);
    return end == std::string_view::npos ? url.size() : end;
}

// The port without leading zeros, so that "080" and "80" are the same port.
std::string_view PortWithoutZeros(std::string_view port) {
    while (port.size() > 1 && port[0] == '0') port.remove_prefix(1);
    return port;
}

}  // namespace

std::string RemoteKey(std::string_view url) {
    url = url.substr(0, url.find('#'));
    std::string_view scheme = SchemeOf(url);
    if (scheme.empty() || url.substr(scheme.size(), 3) != "://") return std::string(url);
    const std::string lowScheme = Lowered(scheme);
    const std::size_t start = scheme.size() + 3;
    const std::size_t end = AuthorityEnd(url, start);
    std::string_view authority = url.substr(start, end - start);

    std::string_view userinfo;
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        userinfo = authority.substr(0, at + 1);
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    std::size_t colon = authority.find(':');
    if (!authority.empty() && authority[0] == '[') {  // an IPv6 address: the port follows "]"
        std::size_t close = authority.find(']');
        colon = close == std::string_view::npos ? close : authority.find(':', close);
    }
    if (colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    std::string_view number = PortWithoutZeros(port);
    const bool defaultPort = port.empty() || (lowScheme == "http" && number == "80") ||
                             (lowScheme == "https" && number == "443");

    std::string key = lowScheme + "://";
    key += userinfo;
    key += Lowered(host);
    if (!defaultPort) key.append(":").append(port);
    key += url.substr(end);
    return key;
}

bool IsHttpURL(std::string_view url) {
    std::string_view scheme = SchemeOf(url);
    return EqualsNoCase(scheme, "http") || EqualsNoCase(scheme, "https");
}

namespace {

// url with every byte after the host that cannot stand in a request (0x20 and below, 0x7F and
// above) written as %XX, as browsers send them. Without "://" all of url is a path.
std::string EscapedAfterHost(std::string_view url) {
    std::size_t authority = url.find("://");
    std::size_t pathStart =
        authority == std::string_view::npos ? 0 : AuthorityEnd(url, authority + 3);
    std::string out(url.substr(0, pathStart));
    for (char c : url.substr(pathStart)) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string RequestURL(std::string_view url) {
    return EscapedAfterHost(url.substr(0, url.find('#')));
}

std::string HostOf(const std::string& requestURL) {
    InitCurlOnce();
    UrlHandle url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, requestURL.c_str(),
                             CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK) {
        return "";
    }
    char* part = nullptr;
    std::string host;
    for (CURLUPart which : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
        if (curl_url_get(url.get(), which, &part, CURLU_DEFAULT_PORT) != CURLUE_OK) return "";
        CurlText text(part);
        if (which == CURLUPART_HOST && *text == '\0') return "";
        host += Lowered(text.get());
        host += which == CURLUPART_SCHEME ? "://" : (which == CURLUPART_HOST ? ":" : "");
    }
    return host;
}

std::string AbsoluteLocation(const std::string& base, const std::string& rawLocation) {
    InitCurlOnce();
    // libcurl refuses a URL with control bytes; a browser escapes them and follows.
    const std::string location = EscapedAfterHost(rawLocation);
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

std::string OneLine(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) c = ' ';
    }
    return out;
}

const HostOptions* HostOptionsFor(const std::vector<HostOptions>& hosts, const std::string& name) {
    if (hosts.empty()) return nullptr;
    // "scheme://host:port": the part after the scheme, and the host before its port.
    const std::size_t start = name.find("://");
    if (start == std::string::npos) return nullptr;
    const std::string hostPort = name.substr(start + 3);
    const std::size_t colon = hostPort.rfind(':');
    const std::string host = hostPort.substr(0, colon);
    for (const HostOptions& h : hosts) {
        if (h.name == hostPort) return &h;
    }
    for (const HostOptions& h : hosts) {
        if (h.name == host) return &h;
    }
    return nullptr;
}
