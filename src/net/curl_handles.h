// Owners of libcurl's handles. Only the net library's sources include this header (and so
// curl's); the one-time global set-up is url/'s, the lowest library that calls libcurl.
#pragma once

#include <curl/curl.h>

#include <memory>

#include "url/libcurl_init.h"

struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiFree {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using EasyHandle = std::unique_ptr<CURL, EasyFree>;
using MultiHandle = std::unique_ptr<CURLM, MultiFree>;
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;
