// Fuzz target of the status line reader: the input is a server's answer, NUL-terminated as it
// lies in the receive buffer, and once more filling the whole buffer.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "net/http_request.h"
#include "net/response.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text = AsText(data, size);
    int len = static_cast<int>(text.size());
    int code = GetHTTPStatus(text.c_str(), &len);

    // The answer as GetURL leaves it: at most the buffer less its last byte, then NULs.
    std::memset(HTMLBuffer, 0, kHTMLBufferSize);
    std::size_t n = size < kHTMLBufferSize - 1 ? size : kHTMLBufferSize - 1;
    if (n > 0) std::memcpy(HTMLBuffer, data, n);
    int again = GetHTTPStatus(HTMLBuffer, &len);
    if (size < kHTMLBufferSize - 1) FUZZ_CHECK(again == code);
    return 0;
}
