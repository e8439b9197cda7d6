/*
 * Flattens text for one-line notes and picks a host's settings by exact, case-sensitive name
 * comparison.
 */
#include "net/remote_url.h"

#include "net/remote_checker.h"

std::string OneLine(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Where char is signed, UTF-8 bytes would be negative and blanked as below 0x20.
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
    // The last colon, so "[::1]:443" splits into "[::1]" and 443.
    const std::size_t colon = hostPort.rfind(':');
    const std::string host = hostPort.substr(0, colon);
    // A full pass first, so "a.org:8080" wins even when listed after "a.org".
    for (const HostOptions& h : hosts) {
        if (h.name == hostPort) return &h;
    }
    for (const HostOptions& h : hosts) {
        if (h.name == host) return &h;
    }
    return nullptr;
}
