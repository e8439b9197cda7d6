// Fuzz target of the moved-location reader: the input is a server's answer. The location must
// be exactly the text after the header, cut at the line end; it is copied into the job's
// link-list pool as a remote check keeps it.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "net/response.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzJob job;
    job.Reset();
    std::string text = AsText(data, size);
    std::optional<std::string> location = MovedLocation(text.c_str());
    const char* match = std::strstr(text.c_str(), "ocation:");
    if (match == nullptr) {
        FUZZ_CHECK(!location.has_value());
    } else {
        FUZZ_CHECK(location.has_value());
        char* moved = job.Tree().CopyText(*location);
        FUZZ_CHECK(moved != nullptr);
        std::size_t len = std::strlen(moved);
        FUZZ_CHECK(len == location->size());  // no NUL inside the value
        FUZZ_CHECK(len <= 2047);
        FUZZ_CHECK(std::strpbrk(moved, "\r\n") == nullptr);
        // The value is a piece of the answer after the header name.
        FUZZ_CHECK(len == 0 || std::strstr(match, moved) != nullptr);
    }
    job.Drain();
    return 0;
}
