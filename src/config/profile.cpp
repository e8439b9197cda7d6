#include "config/profile.h"

#include <strings.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

constexpr int kLineBuffer = 10240;  // a longer line is read in pieces of 10239 characters
constexpr std::size_t kHeaderBuffer = 255;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Copies at most size - 1 characters of text and a NUL; size 0 leaves the buffer untouched.
void CopyCut(char* to, long size, const char* from, std::size_t length) {
    if (size <= 0) return;
    std::size_t room = static_cast<std::size_t>(size) - 1;
    if (length > room) length = room;
    std::memcpy(to, from, length);
    to[length] = '\0';
}

// Reads the next line piece into buf without its line end (LF, or CR LF). False at the end.
// Returns the piece's length in *length; NUL bytes inside a line end the text there.
bool ReadPiece(std::FILE* f, char* buf, std::size_t* length) {
    if (std::fgets(buf, kLineBuffer, f) == nullptr) return false;
    std::size_t n = std::strlen(buf);
    if (n > 0 && buf[n - 1] == '\n') {
        --n;
        if (n > 0 && buf[n - 1] == '\r') --n;
    }
    buf[n] = '\0';
    *length = n;
    return true;
}

const char* SkipSpaces(const char* s) {
    while (*s == ' ') ++s;
    return s;
}

}  // namespace

long GetIniString(const char* AppName, const char* KeyName, const char* Default, char* String,
                  long StringSize, const char* FileName) {
    CopyCut(String, StringSize, Default, std::strlen(Default));

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(FileName, "r"));
    if (!file) return INI_NO_FILE;

    // The header sought: the name as given when it starts with "[", else "[name]". A name too
    // long for the header buffer is cut there; it then matches only a header of that prefix.
    char header[kHeaderBuffer + 1];
    if (AppName[0] == '[') {
        std::snprintf(header, sizeof header, "%s", AppName);
    } else {
        std::snprintf(header, sizeof header, "[%s]", AppName);
    }
    std::size_t headerLen = std::strlen(header);

    auto buf = std::make_unique<char[]>(kLineBuffer);
    std::size_t length = 0;
    bool inSection = false;
    while (ReadPiece(file.get(), buf.get(), &length)) {
        const char* line = SkipSpaces(buf.get());
        if (line[0] == '[' && strncasecmp(line, header, headerLen) == 0) {
            inSection = true;
            break;
        }
    }
    if (!inSection) return INI_NO_SECTION;

    std::size_t keyLen = std::strlen(KeyName);
    while (ReadPiece(file.get(), buf.get(), &length)) {
        const char* line = SkipSpaces(buf.get());
        if (line[0] == '[') return INI_NO_KEY;
        if (strncasecmp(line, KeyName, keyLen) != 0) continue;
        const char* equals = std::strchr(line, '=');
        if (equals == nullptr) continue;
        const char* value = equals + 1;
        std::size_t valueLen = static_cast<std::size_t>(buf.get() + length - value);
        CopyCut(String, StringSize, value, valueLen);
        return INI_FOUND;
    }
    return INI_NO_KEY;
}

namespace {

// Calls take(line) for each line of the file without its line end; take returns false to stop.
template <typename Take>
bool ForEachLine(const char* FileName, Take take) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(FileName, "r"));
    if (!file) return false;
    auto buf = std::make_unique<char[]>(kLineBuffer);
    std::size_t length = 0;
    while (ReadPiece(file.get(), buf.get(), &length)) {
        if (!take(std::string_view(buf.get(), length))) break;
    }
    return true;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ReadIniSection(const char* AppName,
                                                                const char* FileName) {
    std::string header = AppName[0] == '[' ? AppName : std::string("[") + AppName + "]";
    if (header.size() > kHeaderBuffer - 1) header.resize(kHeaderBuffer - 1);
    std::vector<std::pair<std::string, std::string>> keys;
    bool inSection = false;
    ForEachLine(FileName, [&](std::string_view raw) {
        std::string_view line = raw.substr(std::min(raw.find_first_not_of(' '), raw.size()));
        if (!inSection) {
            inSection = !line.empty() && line[0] == '[' && line.size() >= header.size() &&
                        strncasecmp(line.data(), header.data(), header.size()) == 0;
            return true;
        }
        if (!line.empty() && line[0] == '[') return false;
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return true;
        std::string_view key = line.substr(0, equals);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
        keys.emplace_back(std::string(key), std::string(line.substr(equals + 1)));
        return true;
    });
    return keys;
}

std::vector<std::string> ListIniSections(const char* FileName) {
    std::vector<std::string> names;
    ForEachLine(FileName, [&](std::string_view raw) {
        std::string_view line = raw.substr(std::min(raw.find_first_not_of(' '), raw.size()));
        if (line.empty() || line[0] != '[') return true;
        std::size_t close = line.find(']');
        if (close != std::string_view::npos) names.emplace_back(line.substr(1, close - 1));
        return true;
    });
    return names;
}

unsigned CheckYes(const char* Check) {
    if (Check[0] == 'Y' || Check[0] == 'y' || Check[0] == '1') return 1;
    if (strncasecmp(Check, "ON", 2) == 0) return 1;
    return 0;
}
