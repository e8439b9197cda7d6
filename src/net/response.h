// Reading the status code and the moved location out of a HEAD answer.
#pragma once

#include "scan/job.h"

// Status code of the answer's first line, or 0 when it carries none.
int GetHTTPStatus(const char* Buffer, int* BufferLen);
// The moved location ("ocation:" header) as a new string in the job's link-list pool, or null.
PSZ GetHTMLMoved(PHTMLINFOBLOCK HIB, const char* Buffer);
