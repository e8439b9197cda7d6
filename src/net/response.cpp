// Reading the status code and the moved location out of the answer to a HEAD request.
#include "net/response.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "log/debug_log.h"

namespace {

// A number as atoi reads it (leading white space, a sign, decimal digits; none give 0), held
// within the range of int instead of overflowing.
int ReadCode(const char* p) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (value <= INT_MAX) value = value * 10 + (*p - '0');
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// Copies src up to (not including) the first NUL or any of the stop characters, at most
// size - 1 characters, and ends the copy with NUL. Returns the length of the copy.
std::size_t CopyUntil(char* dest, std::size_t size, const char* src, const char* stops) {
    std::size_t n = 0;
    while (n + 1 < size && src[n] != '\0' && std::strchr(stops, src[n]) == nullptr) {
        dest[n] = src[n];
        ++n;
    }
    dest[n] = '\0';
    return n;
}

}  // namespace

int GetHTTPStatus(const char* Buffer, int* /*BufferLen*/) {
    char line[256];  // the first line, cut at 255 characters
    CopyUntil(line, sizeof line, Buffer != nullptr ? Buffer : "", "\n");

    int code = 0;
    const char* status = "";
    if (char* blank = std::strchr(line, ' '); blank != nullptr) {
        *blank = '\0';
        const char* rest = blank + 1;
        code = ReadCode(rest);
        if (const char* next = std::strchr(rest, ' '); next != nullptr) status = next + 1;
    }

    char log[256];  // a longer log line is cut
    if (std::snprintf(log, sizeof log, "Ver:%s Code:%d Status:%s", line, code, status) < 0) {
        log[0] = '\0';
    }
    MsgLog(log);
    return code;
}

std::optional<std::string> MovedLocation(const char* Buffer) {
    if (Buffer == nullptr) return std::nullopt;
    const char* match = std::strstr(Buffer, "ocation:");
    if (match == nullptr) return std::nullopt;

    // The value starts after the colon and one more character (the blank of a well-formed
    // header), unless the answer ends right at the colon.
    const char* value = match + 8;
    if (*value != '\0') ++value;
    char copy[2048];  // the value, cut at 2047 characters
    std::size_t len = CopyUntil(copy, sizeof copy, value, "\r\n");
    return std::string(copy, len);
}
