// Fuzz target of URL splitting: the input is a link text. Every piece must lie inside the
// text, and none may run past its end.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "net/request_result.h"
#include "url/break_url.h"

namespace {

bool Inside(const char* piece, const std::vector<char>& url) {
    return piece >= url.data() && piece < url.data() + url.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text = AsText(data, size);
    std::vector<char> url(text.c_str(), text.c_str() + std::strlen(text.c_str()) + 1);
    char *key, *host, *port, *file, *anchor;
    int rc = BreakURL(url.data(), &key, &host, &port, &file, &anchor);
    if (rc != 0) {
        FUZZ_CHECK(rc == URL_NOT_HTTP);
        FUZZ_CHECK(key == nullptr && host == nullptr && port == nullptr && file == nullptr &&
                   anchor == nullptr);
        return 0;
    }
    FUZZ_CHECK(key == url.data() && host != nullptr);
    for (char* piece : {key, host, port, file, anchor}) {
        if (piece != nullptr) FUZZ_CHECK(Inside(piece, url));
    }
    // The text ends with its NUL still in place: no piece runs past it.
    FUZZ_CHECK(url.back() == '\0');
    return 0;
}
