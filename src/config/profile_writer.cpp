#include "config/profile_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "base/file_text.h"
#include "base/text.h"

namespace {

// One line of the profile: its text and how it ends ("\n", "\r\n", or "" for a last line
// without a line end).
struct Line {
    std::string text;
    const char* end = "";  // a literal: GCC 12 at -O3 warns wrongly on short string copies here
};

std::vector<Line> SplitLines(const std::string& text) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t lf = text.find('\n', start);
        Line line;
        if (lf == std::string::npos) {
            line.text = text.substr(start);
            start = text.size();
        } else {
            line.text = text.substr(start, lf - start);
            line.end = "\n";
            if (!line.text.empty() && line.text.back() == '\r') {
                line.text.pop_back();
                line.end = "\r\n";
            }
            start = lf + 1;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// The line as the reader sees it: without its leading spaces (tabs count as text).
std::string_view Unindented(const std::string& line) {
    std::string_view view(line);
    std::size_t i = 0;
    while (i < view.size() && view[i] == ' ') ++i;
    return view.substr(i);
}

bool IsHeader(const std::string& line) { return Unindented(line).substr(0, 1) == "["; }

bool IsBlank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

std::string Reason(int error) { return std::strerror(error); }

// The file a profile name stands for: a symbolic link's target, so that the link stays.
std::string RealFile(const std::string& profile) {
    char real[PATH_MAX];
    if (realpath(profile.c_str(), real) != nullptr) return real;
    return profile;
}

}  // namespace

std::string ProfileTextWith(const std::string& text, const std::string& section,
                            const std::vector<ProfileValue>& values) {
    std::vector<Line> lines = SplitLines(text);
    const char* const eol =
        lines.empty() || lines.front().end[0] == '\0' ? "\n" : lines.front().end;
    const std::string header = "[" + section + "]";

    std::size_t head = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (IsHeader(lines[i].text) && StartsWithNoCase(Unindented(lines[i].text), header)) {
            head = i;
            break;
        }
    }
    if (head == lines.size()) {
        if (!lines.empty() && lines.back().end[0] == '\0') lines.back().end = eol;
        if (!lines.empty() && !IsBlank(lines.back().text)) lines.push_back(Line{"", eol});
        lines.push_back(Line{header, eol});
        head = lines.size() - 1;
    }
    for (const ProfileValue& v : values) {
        // The section's lines: up to the next header or the end.
        std::size_t stop = head + 1;
        while (stop < lines.size() && !IsHeader(lines[stop].text)) ++stop;
        bool set = false;
        for (std::size_t i = head + 1; i < stop && !set; ++i) {
            std::string_view line = Unindented(lines[i].text);
            if (!StartsWithNoCase(line, v.key)) continue;
            std::size_t equals = lines[i].text.find('=');
            if (equals == std::string::npos) continue;
            lines[i].text = lines[i].text.substr(0, equals + 1) + v.value;
            set = true;
        }
        if (set) continue;
        // After the section's last line that is not blank, so blank lines before the next
        // section stay where they are.
        std::size_t at = stop;
        while (at > head + 1 && IsBlank(lines[at - 1].text)) --at;
        if (lines[at - 1].end[0] == '\0') lines[at - 1].end = eol;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at),
                     Line{v.key + "=" + v.value, eol});
    }
    std::string out;
    out.reserve(text.size() + 256);
    for (const Line& line : lines) {
        out += line.text;
        out += line.end;
    }
    return out;
}

std::string UnwritableValue(const std::string& key, const std::string& value) {
    if (value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos) return {};
    return "the value of " + key + " holds a line end or a NUL, which a profile line cannot hold";
}

std::string StoreProfileValues(const std::string& profile, const std::string& section,
                               const std::vector<ProfileValue>& values) {
    for (const ProfileValue& v : values) {
        std::string why = UnwritableValue(v.key, v.value);
        if (!why.empty()) return why;
    }
    const std::string file = RealFile(profile);
    std::string old;
    mode_t mode = 0644;
    struct stat st {};
    if (stat(file.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return "not a regular file";
        mode = st.st_mode & 07777;
        std::string why = ReadFileText(file, &old);
        if (!why.empty()) return why;
    } else if (errno == ENOENT) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
        if (ec) return ec.message();
    } else {
        return Reason(errno);
    }
    const std::string text = ProfileTextWith(old, section, values);
    if (text == old) return {};
    return ReplaceFile(file, text, mode);
}

std::string CreateFileWhole(const std::string& path, const std::string& text, unsigned mode) {
    std::unique_ptr<TempFile> temp;
    std::string why = WriteBeside(path, text, static_cast<mode_t>(mode), &temp);
    if (!why.empty()) return why;
    // link fails when the name exists: a file made meanwhile is never replaced.
    if (link(temp->Path().c_str(), path.c_str()) != 0) return Reason(errno);
    return {};
}
