// Owners of libcurl's handles, and its one-time global set-up. Only the net library's sources
// include this header (and so curl's).
#pragma once

#include <curl/curl.h>

#include <memory>

// Runs curl_global_init once in the process, before the first handle is made.
void InitCurlOnce();

struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiFree {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextFree {
    void operator()(char* text) const { curl_free(text); }
};

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using EasyHandle = std::unique_ptr<CURL, EasyFree>;
using MultiHandle = std::unique_ptr<CURLM, MultiFree>;
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;
using CurlText = std::unique_ptr<char, CurlTextFree>;
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;
