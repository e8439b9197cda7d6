// The HEAD request of a remote link check: connect, send, collect the answer in HTMLBuffer.
#include "net/http_request.h"

#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "log/debug_log.h"
#include "net/tls_transport.h"
#include "net/transport.h"

namespace {

constexpr long kHTTPPort = 80;
constexpr long kHTTPSPort = 443;
constexpr long kMaxPort = 65535;

// The time-out of connect and of every receive, in milliseconds.
int TimeoutMs(const RemoteOptions& options) {
    unsigned seconds = options.timeoutSeconds;
    seconds = seconds < 1 ? 1 : (seconds > 3600 ? 3600 : seconds);
    return static_cast<int>(seconds) * 1000;
}

// The whole reception of one answer ends this many time-outs after it began. Every receive is
// bounded by the time-out, but a server that sends a byte now and then, each within it, would
// otherwise hold the scan until the buffer is full (hours at a byte a second).
constexpr int kAnswerTimeouts = 3;

// Receives the answer into buffer, leaving its last byte a NUL. The count, or -1 when the
// first receive brought nothing. An answer still arriving at the deadline counts with what has
// arrived, like one whose later receive timed out.
long ReceiveAnswer(Transport* t, int timeoutMs, char* buffer) {
    using Clock = std::chrono::steady_clock;
    const long long allowedMs = static_cast<long long>(timeoutMs) * kAnswerTimeouts;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(allowedMs);
    const long limit = kAnswerBufferSize - 1;
    long n = t->Receive(buffer, static_cast<std::size_t>(limit), timeoutMs);
    if (n <= 0) return -1;
    long total = 0;
    while (n > 0) {
        total += n;
        if (total >= limit) break;
        long long left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        int wait = left < timeoutMs ? static_cast<int>(left) : timeoutMs;
        n = t->Receive(buffer + total, static_cast<std::size_t>(limit - total), wait);
    }
    return total;
}

}  // namespace

long PortNumber(const char* Port) {
    const char* p = Port;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > kMaxPort) return -1;
    }
    if (negative && value != 0) return -1;
    return value;
}

std::string HeadRequest(const char* Host, const char* Port, const char* File) {
    std::string request = "HEAD /";
    // The path goes out as written, except for the bytes that cannot stand in a request line:
    // a blank, a control character or a line end in a link would otherwise end the line early
    // or add header lines of the document's making. They go as %XX, as a browser sends them.
    for (const char* c = File != nullptr ? File : "/"; *c != '\0'; ++c) {
        auto byte = static_cast<unsigned char>(*c);
        if (byte <= 0x20 || byte >= 0x7F) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            request += escaped;
        } else {
            request += *c;
        }
    }
    request += " HTTP/1.0\r\nHost: ";
    request += Host != nullptr ? Host : "";
    if (Port != nullptr) request.append(":").append(std::to_string(PortNumber(Port)));
    request += "\r\nUser-Agent: Vexlink/1.11\r\n\r\n";
    return request;
}

int GetURL(const char* URL, const RemoteOptions& options, std::string* answer) {
    if (URL == nullptr) return URL_NOT_HTTP;
    std::string copy(URL);  // the caller's link stays as it is; the copy goes on every path
    char *key, *host, *port, *file, *anchor;
    int rc = BreakURL(copy.data(), &key, &host, &port, &file, &anchor);
    if (rc != 0) return rc;
    bool tls = strcasecmp(key, "https:") == 0;

    long portNumber = port != nullptr ? PortNumber(port) : (tls ? kHTTPSPort : kHTTPPort);
    const int timeoutMs = TimeoutMs(options);
    SocketHandle sock;
    rc = ConnectTCP(host, portNumber, timeoutMs, &sock);
    if (rc != 0) return rc;
    MsgLog((std::string("Connection Made to ") + host).c_str());

    std::unique_ptr<Transport> transport;
    if (tls) {
        rc = StartTLS(std::move(sock), host, timeoutMs, options.caFile, &transport);
        if (rc != 0) return rc;
    } else {
        transport = MakePlainTransport(std::move(sock));
    }

    std::string request = HeadRequest(host, port, file);
    MsgLog(request.c_str());
    if (!transport->SendAll(request.data(), request.size(), timeoutMs)) return URL_SEND_FAILED;

    // The answer's own buffer: each request has one, so checks may run side by side.
    std::unique_ptr<char[]> buffer(new char[kAnswerBufferSize]);
    long total = ReceiveAnswer(transport.get(), timeoutMs, buffer.get());
    if (total < 0) return URL_NO_ANSWER;
    buffer[static_cast<std::size_t>(total)] = '\0';
    char line[64];
    std::snprintf(line, sizeof line, "%ld characters Received!", total);
    MsgLog(line);
    MsgLog(buffer.get());
    // Up to the first NUL, as the answer was always read as a text.
    answer->assign(buffer.get(), static_cast<std::size_t>(total));
    return 0;
}
