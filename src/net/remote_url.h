// The URL texts of remote checks: the URL a request is sent for, the host its limits apply to,
// a Location made absolute, and one-line notes.
#pragma once

#include <string>
#include <string_view>

// True when url's scheme is http or https, written in any case.
bool IsHttpURL(std::string_view url);

// url without its fragment, every byte after the host that cannot stand in a request (0x20
// and below, 0x7F and above) written as %XX, as browsers send them.
std::string RequestURL(std::string_view url);

// "scheme://host:port" of a request URL as libcurl reads it: scheme and host in lower case, the
// port always written. Empty when libcurl cannot read the URL.
std::string HostOf(const std::string& requestURL);

// location made absolute against base (the URL that answered with it), every byte after its
// host that cannot stand in a URL written as %XX; location so escaped when the two cannot be
// joined.
std::string AbsoluteLocation(const std::string& base, const std::string& location);

// text with each control character (below 0x20, and 0x7F) turned into a blank.
std::string OneLine(std::string_view text);
