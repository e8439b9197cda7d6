// The key two spellings of one URL share.
#include <string>
#include <string_view>

#include "base/text.h"
#include "url/url.h"

namespace {

std::string Lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = FoldAscii(c);
    return out;
}

// The port without leading zeros, so that "080" and "80" are the same port.
std::string_view PortWithoutZeros(std::string_view port) {
    while (port.size() > 1 && port[0] == '0') port.remove_prefix(1);
    // The last digit always stays, so "000" becomes "0" and an empty port stays empty.
    return port;
}

}  // namespace

std::string NormaliseUrl(std::string_view url, DotSegments dots) {
    url = url.substr(0, url.find('#'));
    ParsedUrl u = ParseUrl(url);
    // Without both pieces there is no host to fold, so "/A/../b#c" gives "/A/../b": letter case
    // and dot segments stay even with kRemove.
    if (!u.scheme || !u.authority) return std::string(url);
    const std::string scheme = Lowered(*u.scheme);
    std::string_view port = u.port.value_or(std::string_view());
    std::string_view number = PortWithoutZeros(port);
    const bool defaultPort = port.empty() || (scheme == "http" && number == "80") ||
                             (scheme == "https" && number == "443");

    std::string key = scheme;
    key += "://";
    if (u.userinfo) {
        key += *u.userinfo;
        key += '@';
    }
    key += Lowered(u.host);
    if (!defaultPort) {
        key += ':';
        // The port goes in as written, not as number: ":08080" and ":8080" give different keys.
        key += port;
    }
    if (dots == DotSegments::kRemove) {
        key += RemoveDotSegments(u.path);
    } else {
        key += u.path;
    }
    if (u.query) {
        key += '?';
        key += *u.query;
    }
    return key;
}
