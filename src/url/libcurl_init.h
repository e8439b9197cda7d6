// libcurl's one-time global set-up, for every library that calls libcurl (url/ and net/).
#pragma once

// Runs curl_global_init once in the process, before the first handle is made.
void InitCurlOnce();
