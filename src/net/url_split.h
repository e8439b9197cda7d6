// Splitting a link into scheme, host, port, path and fragment, in place.
#pragma once

// Splits a writable URL in place into its pieces (each null when absent). -1 (URL_NOT_HTTP)
// when the URL does not begin with "HTTP" in any case.
int BreakURL(char* URL, char** Key, char** Host, char** Port, char** File, char** Anchor);
