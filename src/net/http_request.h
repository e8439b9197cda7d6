// URL splitting and the HEAD request of a remote link check.
#pragma once

#include <string>

#include "store/types.h"

// Result codes of GetURL besides 0 (an answer was received).
inline constexpr int URL_NOT_HTTP = -1;      // not an http or https URL
inline constexpr int URL_NO_HOST = 1;        // the host cannot be resolved
inline constexpr int URL_NO_SOCKET = 2;      // no socket could be created
inline constexpr int URL_NO_CONNECTION = 3;  // the connection failed or timed out
inline constexpr int URL_SEND_FAILED = 4;    // the request was not sent in full
inline constexpr int URL_NO_ANSWER = 5;      // nothing arrived (closed, error or time-out)
inline constexpr int URL_TLS_FAILED = 6;     // TLS handshake or certificate check failed

inline constexpr int kHTMLBufferSize = 30720;

// The raw answer of the most recent request, always NUL-terminated.
extern char HTMLBuffer[kHTMLBufferSize];

// Splits a writable URL in place into its pieces (each null when absent). -1 when the URL does
// not begin with "HTTP" in any case.
int BreakURL(char* URL, char** Key, char** Host, char** Port, char** File, char** Anchor);

// Sends "HEAD" for URL and collects the answer into HTMLBuffer. On 0, *Buffer points to
// HTMLBuffer and *BufferLen holds the count received; otherwise both are left untouched.
int GetURL(const char* URL, char** Buffer, int* BufferLen);

// The request GetURL sends for the pieces of a split URL: the HEAD line with File ("/" when
// File is null), the Host line (with ":port" when a port was written), the User-Agent line and
// the empty line, each ended by CR LF.
std::string HeadRequest(const char* Host, const char* Port, const char* File);

// The port number as the URL writes it (leading blanks, a sign, decimal digits; none give 0),
// or -1 when it is out of the range of ports.
long PortNumber(const char* Port);
