// Fuzz target of the profile reader: the input is the profile file. Fixed lookups of the main
// section's keys and of a report section, and one lookup whose section and key names come from
// the input's own first two lines, each with several buffer sizes.
#include <cstdint>
#include <cstring>
#include <string>

#include "config/profile.h"
#include "fuzz_support.h"

namespace {

void Lookup(const char* section, const char* key, const char* file) {
    static const long kSizes[] = {1, 8, 10300};
    static char buf[10300 + 16];
    const char* deflt = "Default-Value";
    for (long size : kSizes) {
        std::memset(buf, 'Z', sizeof buf);
        long rc = GetIniString(section, key, deflt, buf, size, file);
        FUZZ_CHECK(rc == INI_FOUND || rc == INI_NO_SECTION || rc == INI_NO_KEY);
        // The text always ends inside the buffer, and nothing past the buffer is written.
        FUZZ_CHECK(std::memchr(buf, '\0', static_cast<std::size_t>(size)) != nullptr);
        for (std::size_t i = static_cast<std::size_t>(size); i < sizeof buf; ++i) {
            FUZZ_CHECK(buf[i] == 'Z');
        }
        if (rc != INI_FOUND) {
            // A key not found leaves the default, cut to the buffer.
            FUZZ_CHECK(std::strncmp(buf, deflt, static_cast<std::size_t>(size) - 1) == 0);
        }
        (void)CheckYes(buf);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* file = WriteScratchFile(data, size);
    Lookup("Vexlink", "ServerRoot", file);
    Lookup("[Vexlink]", "ReportDesc1", file);
    Lookup("Report1", "vlInit", file);
    Lookup("Vexlink", "", file);

    // Section and key names taken from the input: names of any length and content.
    std::string text = AsText(data, size);
    std::size_t first = text.find('\n');
    if (first != std::string::npos) {
        std::string section = text.substr(0, first);
        std::size_t second = text.find('\n', first + 1);
        std::string key = text.substr(
            first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        Lookup(section.c_str(), key.c_str(), file);
    }
    return 0;
}
