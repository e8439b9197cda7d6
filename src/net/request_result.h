// The results of a remote check's request besides an answer: the numbers a failed check shows
// in its "Status=" line and to the report macros.
#pragma once

inline constexpr int URL_NOT_HTTP = -1;           // not an http or https URL
inline constexpr int URL_NO_HOST = 1;             // the host cannot be resolved
inline constexpr int URL_NO_SOCKET = 2;           // no socket could be created
inline constexpr int URL_NO_CONNECTION = 3;       // the connection failed or timed out
inline constexpr int URL_SEND_FAILED = 4;         // the request was not sent in full
inline constexpr int URL_NO_ANSWER = 5;           // nothing arrived (closed, error or time-out)
inline constexpr int URL_TLS_FAILED = 6;          // TLS handshake or certificate check failed
inline constexpr int URL_TOO_MANY_REDIRECTS = 7;  // a redirect loop, or more hops than allowed
