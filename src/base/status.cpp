#include "base/status.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace {

// Longest line a front end shows.
constexpr std::size_t kMaxLine = 511;

constexpr bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The bytes a shown line may write otherwise than as themselves: control characters and the
// backslash. One look-up per byte of a listing of many lines.
constexpr std::array<bool, 256> kMayEscape = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[c] = IsControl(static_cast<unsigned char>(c)) || c == '\\';
    }
    return table;
}();

// What a shown line holds for the byte at text[i]: a control character as "\n", "\t", "\r" or
// "\xHH"; a backslash that would read as the start of such an escape (it comes before "n",
// "t", "r", "x", a backslash or a control character) as "\\"; every other byte as itself.
std::string_view ShownAs(std::string_view text, std::size_t i, char (&buffer)[5]) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
        case '\n':
            return "\\n";
        case '\t':
            return "\\t";
        case '\r':
            return "\\r";
        case '\\': {
            if (i + 1 >= text.size()) break;
            unsigned char next = static_cast<unsigned char>(text[i + 1]);
            if (next == 'n' || next == 't' || next == 'r' || next == 'x' || next == '\\' ||
                IsControl(next)) {
                return "\\\\";
            }
            break;
        }
        default:
            if (IsControl(c)) {
                std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
                return {buffer, 4};
            }
            break;
    }
    return text.substr(i, 1);
}

// prefix followed by text as it is shown, at most kMaxLine characters; an escape is never cut.
std::string ShownLine(std::string_view prefix, std::string_view text) {
    std::string line(prefix.substr(0, kMaxLine));
    char buffer[5];
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view piece = ShownAs(text, i, buffer);
        if (line.size() + piece.size() > kMaxLine) break;
        line += piece;
    }
    return line;
}

}  // namespace

std::string EscapeControls(std::string_view text) {
    std::string shown;
    AppendEscapedControls(text, &shown);
    return shown;
}

void AppendEscapedControls(std::string_view text, std::string* shown) {
    char buffer[5];
    // Runs of bytes shown as they are go in whole: a listing of a million lines has few escapes.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!kMayEscape[static_cast<unsigned char>(text[i])]) continue;
        std::string_view piece = ShownAs(text, i, buffer);
        if (piece.size() == 1) continue;  // a backslash that stays single
        shown->append(text, plain, i - plain);
        shown->append(piece);
        plain = i + 1;
    }
    shown->append(text, plain, text.size() - plain);
}

namespace {

// "[n] Ready" or "[n] Finished", built in steps: GCC 12's Release build warns, wrongly, about a
// chain of string additions with a number in the middle.
std::string JobLine(unsigned long job, const char* what) {
    std::string line("[");
    line += std::to_string(job);
    line += "] ";
    line += what;
    return line;
}

}  // namespace

std::string StatusMessage::Line() const {
    switch (type_) {
        case StatusType::kReady:
            return JobLine(job_, "Ready");
        case StatusType::kFinished:
            return JobLine(job_, "Finished");
        case StatusType::kDirectory:
            return ShownLine("DIRECTORY:", text_);
        case StatusType::kDocument:
            return ShownLine("Processing:", text_);
        default:
            return ShownLine("", text_);
    }
}
