// The classic splitting of an http link into its pieces, in place.
#pragma once

// Splits a writable URL in place into its pieces (each null when absent): Key ("http:" or
// "https:" as written), Host, Port, File (the path without its leading "/", query kept) and
// Anchor (the fragment). -1 (the remote checks' URL_NOT_HTTP) when the URL does not begin with
// "HTTP" in any case, else 0, also when pieces are missing.
int BreakURL(char* URL, char** Key, char** Host, char** Port, char** File, char** Anchor);
