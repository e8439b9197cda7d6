// URL splitting and the HEAD request of a remote link check.
#pragma once

#include <string>

#include "net/request_result.h"

// An answer is read up to this many bytes less one.
inline constexpr int kAnswerBufferSize = 30720;

// What a remote check needs from the settings.
struct RemoteOptions {
    unsigned timeoutSeconds = 10;  // connect and every receive (clamped to 1 to 3600)
    std::string caFile;            // PEM file of trusted authorities; empty: the system's store
};

// Splits a writable URL in place into its pieces (each null when absent). -1 when the URL does
// not begin with "HTTP" in any case.
int BreakURL(char* URL, char** Key, char** Host, char** Port, char** File, char** Anchor);

// Sends "HEAD" for URL and collects the answer (at most kAnswerBufferSize - 1 bytes) into
// *answer. 0 when an answer arrived, else one of the result codes above (answer untouched).
[[nodiscard]] int GetURL(const char* URL, const RemoteOptions& options, std::string* answer);

// The request GetURL sends for the pieces of a split URL: the HEAD line with File ("/" when
// File is null), the Host line (with ":port" when a port was written), the User-Agent line and
// the empty line, each ended by CR LF.
std::string HeadRequest(const char* Host, const char* Port, const char* File);

// The port number as the URL writes it (leading blanks, a sign, decimal digits; none give 0),
// or -1 when it is out of the range of ports.
long PortNumber(const char* Port);
