// The reader tokenizes only as far as a link needs: comments and strings are skipped whole (so
// that url( inside them is no link), names are read whole (so that "myurl(" or "#url(" is no
// url function), and the rest moves on a byte at a time. Bytes are taken as UTF-8 and never
// validated: a non-ASCII byte is part of a name and is copied into a URL as it is. Every step
// moves forward, so the pass is linear in the text's length.
#include "scan/css_links.h"

#include <algorithm>
#include <cstddef>

#include "base/text.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsNewline(char c) { return c == '\n' || c == '\r' || c == '\f'; }

bool IsWhitespace(char c) { return c == ' ' || c == '\t' || IsNewline(c); }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

// A byte that continues a name: letters, digits, '_', '-', and any non-ASCII byte. A NUL stands
// for U+FFFD, which is non-ASCII too.
bool IsNameByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
           u == '-' || u >= 0x80 || u == 0;
}

// Code points an unquoted url may not hold. NUL is not among them: CSS reads it as U+FFFD.
bool IsNonPrintable(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 0x01 && u <= 0x08) || u == 0x0B || (u >= 0x0E && u <= 0x1F) || u == 0x7F;
}

bool EqualsIgnoringAsciiCase(std::string_view text, std::string_view lowerWord) {
    if (text.size() != lowerWord.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (LowerAscii(text[i]) != lowerWord[i]) return false;
    }
    return true;
}

// A byte of a value copied as it is, a NUL as U+FFFD.
void AppendByte(std::string* out, char c) {
    if (c == 0) {
        AppendUtf8(kReplacement, out);
    } else {
        out->push_back(c);
    }
}

// What an escape stands for: a code point, or, for a backslash before a non-ASCII byte, that
// byte kept as it is (the rest of its UTF-8 sequence follows as ordinary text).
struct Escape {
    char32_t codePoint;
    bool rawByte;
    size_t end;  // just past the escape
};

// Whether the quick check finds anything that could start a link: "url(" in any letter case,
// '@' before an 'i' or a backslash, or a backslash anywhere (an escaped "url" or "import").
bool MayHoldLinks(std::string_view text) {
    if (text.find('\\') != std::string_view::npos) return true;
    for (size_t p = text.find('@'); p != std::string_view::npos; p = text.find('@', p + 1)) {
        if (p + 1 < text.size() && LowerAscii(text[p + 1]) == 'i') return true;
    }
    for (size_t p = text.find('('); p != std::string_view::npos; p = text.find('(', p + 1)) {
        if (p >= 3 && EqualsIgnoringAsciiCase(text.substr(p - 3, 3), "url")) return true;
    }
    return false;
}

// The line of a position in the text, counted forward from the last position asked for: the
// links come in text order, so the whole count is one pass. "\r\n", '\n', '\r' and '\f' are one
// line break each.
class LineCounter {
  public:
    LineCounter(std::string_view text, unsigned long firstLine) : text_(text), line_(firstLine) {}

    unsigned long LineAt(size_t pos) {
        for (; counted_ < pos; ++counted_) {
            const char c = text_[counted_];
            if (c == '\r' || c == '\f' ||
                (c == '\n' && (counted_ == 0 || text_[counted_ - 1] != '\r'))) {
                ++line_;
            }
        }
        return line_;
    }

  private:
    std::string_view text_;
    size_t counted_ = 0;
    unsigned long line_;
};

// A name read whole. Only its start is kept, lower-cased, to compare with the two keywords.
struct Name {
    static constexpr size_t kKept = 6;  // enough for "import"
    size_t end = 0;
    char start[kKept] = {};
    size_t length = 0;      // code points, counted up to kKept + 1
    bool asciiOnly = true;  // false once a kept code point is not ASCII

    bool Is(std::string_view keyword) const {
        return asciiOnly && length == keyword.size() && std::string_view(start, length) == keyword;
    }
};

class Reader {
  public:
    Reader(std::string_view text, unsigned long firstLine, std::vector<CssLink>* out)
        : text_(text), lines_(text, firstLine), out_(out) {}

    void Run();

  private:
    bool StartsEscape(size_t p) const {
        return p < text_.size() && text_[p] == '\\' &&
               (p + 1 >= text_.size() || !IsNewline(text_[p + 1]));
    }
    bool StartsName(size_t p) const {
        return p < text_.size() && (IsNameByte(text_[p]) || StartsEscape(p));
    }
    bool StartsComment(size_t p) const {
        return p + 1 < text_.size() && text_[p] == '/' && text_[p + 1] == '*';
    }
    size_t SkipWhitespace(size_t p) const {
        while (p < text_.size() && IsWhitespace(text_[p])) ++p;
        return p;
    }
    // Past the "*/" of the comment at p, or the end of the text for one left open.
    size_t SkipComment(size_t p) const {
        const size_t close = text_.find("*/", p + 2);
        return close == std::string_view::npos ? text_.size() : close + 2;
    }
    // Past the newline at p ("\r\n" is one).
    size_t SkipNewline(size_t p) const {
        return (text_[p] == '\r' && p + 1 < text_.size() && text_[p + 1] == '\n') ? p + 2 : p + 1;
    }

    Escape ReadEscape(size_t backslash) const;
    void AppendEscape(const Escape& escape);
    Name ReadName(size_t p) const;
    size_t ReadString(size_t quote, bool keep, bool* ok);
    size_t ReadUnquotedUrl(size_t p, bool* ok);
    size_t SkipBadUrl(size_t p) const;
    void ReadUrl(size_t start, bool fromImport);
    void ReadImport(size_t start);
    void Emit(size_t start, bool fromImport);

    std::string_view text_;
    size_t pos_ = 0;
    std::string value_;  // the value being read, reused from link to link
    LineCounter lines_;
    std::vector<CssLink>* out_;
};

// The escape whose backslash is at text_[backslash], known to be a valid one (not before a
// newline): 1 to 6 hex digits and one whitespace after them, or the next character itself. At
// the end of the text it stands for U+FFFD, as do code point 0, surrogates and values above
// U+10FFFF.
Escape Reader::ReadEscape(size_t backslash) const {
    size_t p = backslash + 1;
    if (p >= text_.size()) return {kReplacement, false, p};
    if (HexDigitValue(text_[p]) >= 0) {
        char32_t cp = 0;
        const size_t digitsEnd = std::min(text_.size(), p + 6);
        for (; p < digitsEnd && HexDigitValue(text_[p]) >= 0; ++p)
            cp = cp * 16 + static_cast<char32_t>(HexDigitValue(text_[p]));
        if (p < text_.size() && IsWhitespace(text_[p])) p = SkipNewline(p);
        if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacement;
        return {cp, false, p};
    }
    const auto c = static_cast<unsigned char>(text_[p]);
    if (c == 0) return {kReplacement, false, p + 1};
    return {c, c >= 0x80, p + 1};
}

void Reader::AppendEscape(const Escape& escape) {
    if (escape.rawByte) {
        value_.push_back(static_cast<char>(escape.codePoint));
    } else {
        AppendUtf8(escape.codePoint, &value_);
    }
}

Name Reader::ReadName(size_t p) const {
    Name name;
    while (p < text_.size()) {
        char32_t cp;
        if (IsNameByte(text_[p])) {
            cp = static_cast<unsigned char>(text_[p]);
            ++p;
        } else if (StartsEscape(p)) {
            const Escape escape = ReadEscape(p);
            cp = escape.rawByte ? 0x80 : escape.codePoint;
            p = escape.end;
        } else {
            break;
        }
        if (name.length < Name::kKept) {
            if (cp >= 0x80 || cp == 0) {
                name.asciiOnly = false;
            } else {
                name.start[name.length] = LowerAscii(static_cast<char>(cp));
            }
        }
        if (name.length <= Name::kKept) ++name.length;
    }
    name.end = p;
    return name;
}

// The string whose opening quote is at text_[quote]; its value goes to value_ when keep is
// set. A backslash before a newline continues the string on the next line; a newline without
// one breaks it (*ok false, the newline left to be read). The end of the text ends it well.
// Returns the position after it.
size_t Reader::ReadString(size_t quote, bool keep, bool* ok) {
    const char close = text_[quote];
    size_t p = quote + 1;
    *ok = true;
    while (p < text_.size()) {
        const char c = text_[p];
        if (c == close) return p + 1;
        if (IsNewline(c)) {
            *ok = false;
            return p;
        }
        if (c != '\\') {
            if (keep) AppendByte(&value_, c);
            ++p;
        } else if (p + 1 >= text_.size()) {
            ++p;  // a backslash at the very end stands for nothing
        } else if (IsNewline(text_[p + 1])) {
            p = SkipNewline(p + 1);
        } else {
            const Escape escape = ReadEscape(p);
            if (keep) AppendEscape(escape);
            p = escape.end;
        }
    }
    return p;
}

// The value of an unquoted url from p (just after "url(") to its ')' or the end of the text,
// into value_. Whitespace before the ')' is dropped; whitespace inside, a quote, '(', a
// non-printable character or a backslash before a newline make it a bad url (*ok false), which
// runs to the next ')' that is not escaped.
size_t Reader::ReadUnquotedUrl(size_t p, bool* ok) {
    *ok = true;
    p = SkipWhitespace(p);
    while (p < text_.size()) {
        const char c = text_[p];
        if (c == ')') return p + 1;
        if (IsWhitespace(c)) {
            p = SkipWhitespace(p);
            if (p >= text_.size()) return p;
            if (text_[p] == ')') return p + 1;
            *ok = false;
            return SkipBadUrl(p);
        }
        if (c == '"' || c == '\'' || c == '(' || IsNonPrintable(c) ||
            (c == '\\' && !StartsEscape(p))) {
            *ok = false;
            return SkipBadUrl(p + 1);
        }
        if (c == '\\') {
            const Escape escape = ReadEscape(p);
            AppendEscape(escape);
            p = escape.end;
        } else {
            AppendByte(&value_, c);
            ++p;
        }
    }
    return p;
}

// Past the rest of a bad url: the first ')' that no backslash escapes, or the end of the text.
size_t Reader::SkipBadUrl(size_t p) const {
    while (p < text_.size()) {
        if (text_[p] == ')') return p + 1;
        p += StartsEscape(p) ? 2 : 1;
    }
    return text_.size();
}

// The value of the url( whose name starts at start; pos_ is just after its '('. A string after
// optional whitespace is the value (what follows it up to the ')' is read as ordinary text);
// otherwise the value is unquoted.
void Reader::ReadUrl(size_t start, bool fromImport) {
    value_.clear();
    bool ok = false;
    const size_t p = SkipWhitespace(pos_);
    if (p < text_.size() && (text_[p] == '"' || text_[p] == '\'')) {
        pos_ = ReadString(p, true, &ok);
    } else {
        pos_ = ReadUnquotedUrl(p, &ok);
    }
    if (ok) Emit(start, fromImport);
}

// After an @import (at start; pos_ just past its name): the string or url() that comes next,
// whitespace and comments between. Anything else is left to the main loop.
void Reader::ReadImport(size_t start) {
    size_t p = SkipWhitespace(pos_);
    while (StartsComment(p)) p = SkipWhitespace(SkipComment(p));
    pos_ = p;
    if (p >= text_.size()) return;
    if (text_[p] == '"' || text_[p] == '\'') {
        value_.clear();
        bool ok = false;
        pos_ = ReadString(p, true, &ok);
        if (ok) Emit(start, true);
        return;
    }
    if (!StartsName(p)) return;
    const Name name = ReadName(p);
    if (name.Is("url") && name.end < text_.size() && text_[name.end] == '(') {
        pos_ = name.end + 1;
        ReadUrl(start, true);
    }
}

// Records value_ as a link of the text, trimmed as a URL parser trims it (spaces and control
// characters at either end), unless it is empty or a data: URL.
void Reader::Emit(size_t start, bool fromImport) {
    std::string_view url = value_;
    while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
    while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.remove_suffix(1);
    if (url.empty()) return;
    if (url.size() >= 5 && EqualsIgnoringAsciiCase(url.substr(0, 5), "data:")) return;
    out_->push_back(CssLink{std::string(url), lines_.LineAt(start), fromImport});
}

void Reader::Run() {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (StartsComment(pos_)) {
            pos_ = SkipComment(pos_);
        } else if (c == '"' || c == '\'') {
            bool ok = false;
            pos_ = ReadString(pos_, false, &ok);
        } else if (c == '<' && text_.substr(pos_, 4) == "<!--") {
            pos_ += 4;  // not the start of a name "--url"
        } else if (c == '@' || c == '#') {
            // An at-keyword or a hash: "@url(" and "#url(" are no url functions.
            const size_t start = pos_++;
            if (StartsName(pos_)) {
                const Name name = ReadName(pos_);
                pos_ = name.end;
                if (c == '@' && name.Is("import")) ReadImport(start);
            }
        } else if (StartsName(pos_)) {
            // An ident, or a number with its unit ("1url(" is no url function).
            const size_t start = pos_;
            const Name name = ReadName(pos_);
            pos_ = name.end;
            if (name.Is("url") && pos_ < text_.size() && text_[pos_] == '(') {
                ++pos_;
                ReadUrl(start, false);
            }
        } else {
            ++pos_;
        }
    }
}

}  // namespace

void ReadCssLinks(std::string_view css, unsigned long firstLine, std::vector<CssLink>* out) {
    if (!MayHoldLinks(css)) return;
    Reader(css, firstLine, out).Run();
}
