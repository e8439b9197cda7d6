// Fuzz target of the status line reader: the input is a server's answer, NUL-terminated as it
// lies in the receive buffer, and once more as GetURL hands it over (cut to the buffer).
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

    // The answer as GetURL leaves it: at most the buffer less its last byte, up to the first NUL.
    constexpr std::size_t kLimit = kAnswerBufferSize - 1;
    std::string answer(text, 0, size < kLimit ? size : kLimit);
    answer.resize(std::strlen(answer.c_str()));
    int again = GetHTTPStatus(answer.c_str(), &len);
    if (size < kLimit) FUZZ_CHECK(again == code);
    return 0;
}
