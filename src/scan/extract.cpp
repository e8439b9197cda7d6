#include "scan/extract.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/text.h"
#include "log/debug_log.h"
#include "scan/anchors.h"
#include "scan/css_links.h"
#include "scan/verify.h"
#include "url/url.h"

const LinkTag kLinkTags[kLinkTagCount] = {
    // The six described keywords: every search takes them.
    {"IMG", "SRC", LLT_IMG, LinkValueForm::kURL, true},
    {"A", "HREF", LLT_A, LinkValueForm::kURL, true},
    {"LINK", "HREF", LLT_LINK, LinkValueForm::kURL, true},
    {"ISINDEX", "ACTION", LLT_ISINDEX, LinkValueForm::kURL, true},
    {"FORM", "ACTION", LLT_FORM, LinkValueForm::kURL, true},
    {"BODY", "BACKGROUND", LLT_BODY, LinkValueForm::kURL, true},
    // LinkTags=All: every other tag that loads something or leads somewhere.
    {"IMG", "SRCSET", LLT_IMG, LinkValueForm::kSrcset, false},
    {"SCRIPT", "SRC", LLT_SCRIPT, LinkValueForm::kURL, false},
    {"IFRAME", "SRC", LLT_IFRAME, LinkValueForm::kURL, false},
    {"FRAME", "SRC", LLT_FRAME, LinkValueForm::kURL, false},
    {"SOURCE", "SRC", LLT_SOURCE, LinkValueForm::kURL, false},
    {"SOURCE", "SRCSET", LLT_SOURCE, LinkValueForm::kSrcset, false},
    {"VIDEO", "SRC", LLT_VIDEO, LinkValueForm::kURL, false},
    {"VIDEO", "POSTER", LLT_VIDEO, LinkValueForm::kURL, false},
    {"AUDIO", "SRC", LLT_AUDIO, LinkValueForm::kURL, false},
    {"TRACK", "SRC", LLT_TRACK, LinkValueForm::kURL, false},
    {"EMBED", "SRC", LLT_EMBED, LinkValueForm::kURL, false},
    {"OBJECT", "DATA", LLT_OBJECT, LinkValueForm::kURL, false},
    {"AREA", "HREF", LLT_AREA, LinkValueForm::kURL, false},
    {"INPUT", "SRC", LLT_INPUT, LinkValueForm::kURL, false},
    {"BUTTON", "FORMACTION", LLT_BUTTON, LinkValueForm::kURL, false},
    {"META", "CONTENT", LLT_META, LinkValueForm::kRefresh, false},
};

namespace {

// ---------------------------------------------------------------------------------------------
// Characters

// HTML's white space: tab, line feed, form feed, carriage return, space.
constexpr bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The line breaks in text, found by the library's search (a line holds a few tags' worth).
ULONG LineBreaks(std::string_view text) {
    ULONG count = 0;
    const char* at = text.data();
    const char* end = at + text.size();
    while (at < end) {
        const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
        if (found == nullptr) break;
        ++count;
        at = static_cast<const char*>(found) + 1;
    }
    return count;
}

// The bytes that end a tag's or an attribute's name: HTML's white space, "/", ">", and for an
// attribute "=" (kEndsAttributeName); one look-up per byte of the names a tag reader passes.
constexpr unsigned char kEndsTagName = 1;
constexpr unsigned char kEndsAttributeName = 2;
constexpr std::array<unsigned char, 256> kNameEnds = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const char byte = static_cast<char>(c);
        if (IsSpace(byte) || byte == '/' || byte == '>')
            table[c] = kEndsTagName | kEndsAttributeName;
    }
    table['='] = kEndsAttributeName;
    return table;
}();
bool EndsName(char c, unsigned char which) {
    return (kNameEnds[static_cast<unsigned char>(c)] & which) != 0;
}

// What may stand between "<" and the tag name: any character of code 1 to 32.
bool IsBlankBeforeName(char c) { return c != '\0' && static_cast<unsigned char>(c) <= 32; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAlnum(char c) { return IsDigit(c) || IsLetter(c); }

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// ---------------------------------------------------------------------------------------------
// Character references

struct NamedReference {
    char32_t cp;
    bool legacy;  // may be written without ";"
};

// The Latin-1 names, code points 160 to 255 in order: the old names a browser also takes
// without ";".
constexpr const char* kLatin1Names[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",
    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn",
    "sup2",   "sup3",   "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",
    "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde",
    "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave",
    "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde",
    "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",
    "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",
    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

// Other old names (also without ";"), and names that need their ";": the punctuation a URL
// may be written with and the common typographic ones.
constexpr std::pair<const char*, NamedReference> kOtherNames[] = {
    {"amp", {'&', true}},
    {"AMP", {'&', true}},
    {"lt", {'<', true}},
    {"LT", {'<', true}},
    {"gt", {'>', true}},
    {"GT", {'>', true}},
    {"quot", {'"', true}},
    {"QUOT", {'"', true}},
    {"COPY", {0xA9, true}},
    {"REG", {0xAE, true}},
    {"apos", {'\'', false}},
    {"Tab", {'\t', false}},
    {"NewLine", {'\n', false}},
    {"excl", {'!', false}},
    {"num", {'#', false}},
    {"dollar", {'$', false}},
    {"percnt", {'%', false}},
    {"lpar", {'(', false}},
    {"rpar", {')', false}},
    {"ast", {'*', false}},
    {"midast", {'*', false}},
    {"plus", {'+', false}},
    {"comma", {',', false}},
    {"period", {'.', false}},
    {"sol", {'/', false}},
    {"colon", {':', false}},
    {"semi", {';', false}},
    {"equals", {'=', false}},
    {"quest", {'?', false}},
    {"commat", {'@', false}},
    {"lsqb", {'[', false}},
    {"lbrack", {'[', false}},
    {"bsol", {'\\', false}},
    {"rsqb", {']', false}},
    {"rbrack", {']', false}},
    {"Hat", {'^', false}},
    {"lowbar", {'_', false}},
    {"UnderBar", {'_', false}},
    {"grave", {'`', false}},
    {"DiacriticalGrave", {'`', false}},
    {"lcub", {'{', false}},
    {"lbrace", {'{', false}},
    {"verbar", {'|', false}},
    {"vert", {'|', false}},
    {"VerticalLine", {'|', false}},
    {"rcub", {'}', false}},
    {"rbrace", {'}', false}},
    {"NonBreakingSpace", {0xA0, false}},
    {"OElig", {0x152, false}},
    {"oelig", {0x153, false}},
    {"Scaron", {0x160, false}},
    {"scaron", {0x161, false}},
    {"Yuml", {0x178, false}},
    {"fnof", {0x192, false}},
    {"circ", {0x2C6, false}},
    {"tilde", {0x2DC, false}},
    {"ensp", {0x2002, false}},
    {"emsp", {0x2003, false}},
    {"thinsp", {0x2009, false}},
    {"zwnj", {0x200C, false}},
    {"zwj", {0x200D, false}},
    {"lrm", {0x200E, false}},
    {"rlm", {0x200F, false}},
    {"ndash", {0x2013, false}},
    {"mdash", {0x2014, false}},
    {"lsquo", {0x2018, false}},
    {"rsquo", {0x2019, false}},
    {"sbquo", {0x201A, false}},
    {"ldquo", {0x201C, false}},
    {"rdquo", {0x201D, false}},
    {"bdquo", {0x201E, false}},
    {"dagger", {0x2020, false}},
    {"Dagger", {0x2021, false}},
    {"bull", {0x2022, false}},
    {"hellip", {0x2026, false}},
    {"permil", {0x2030, false}},
    {"lsaquo", {0x2039, false}},
    {"rsaquo", {0x203A, false}},
    {"euro", {0x20AC, false}},
    {"trade", {0x2122, false}},
};

constexpr std::size_t kLongestName = 16;  // "DiacriticalGrave", "NonBreakingSpace"

const NamedReference* FindNamed(std::string_view name) {
    static const std::unordered_map<std::string_view, NamedReference> table = [] {
        std::unordered_map<std::string_view, NamedReference> t;
        for (int i = 0; i < 96; ++i) {
            t.emplace(kLatin1Names[i], NamedReference{static_cast<char32_t>(160 + i), true});
        }
        for (const auto& [other, ref] : kOtherNames) t.emplace(other, ref);
        return t;
    }();
    auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
}

// Code points 0x80 to 0x9F of a numeric reference, as a browser reads them (windows-1252); 0
// where it keeps the number.
constexpr char32_t kC1Replacements[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char32_t NumericCodePoint(std::uint32_t n) {
    if (n == 0 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return 0xFFFD;
    if (n >= 0x80 && n <= 0x9F && kC1Replacements[n - 0x80] != 0) return kC1Replacements[n - 0x80];
    return n;
}

// The reference that begins with the "&" at text[i], as a browser reads it inside an attribute
// value: appends what it stands for and returns its length; 0 when it is no reference (the "&"
// then stands for itself).
std::size_t DecodeReference(std::string_view text, std::size_t i, std::string* out) {
    std::size_t n = text.size();
    std::size_t j = i + 1;
    if (j < n && text[j] == '#') {
        std::size_t k = j + 1;
        bool hex = k < n && (text[k] == 'x' || text[k] == 'X');
        if (hex) ++k;
        std::size_t first = k;
        std::uint32_t value = 0;
        for (; k < n && (hex ? HexDigitValue(text[k]) >= 0 : IsDigit(text[k])); ++k) {
            value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(HexDigitValue(text[k]));
            if (value > 0x10FFFF) value = 0x110000;  // stays too large, never wraps
        }
        if (k == first) return 0;
        if (k < n && text[k] == ';') ++k;
        AppendUtf8(NumericCodePoint(value), out);
        return k - i;
    }
    std::size_t k = j;
    while (k < n && IsAlnum(text[k]) && k - j <= kLongestName) ++k;
    if (k == j || k - j > kLongestName) return 0;
    const NamedReference* ref = FindNamed(text.substr(j, k - j));
    if (ref == nullptr) return 0;
    if (k < n && text[k] == ';') {
        AppendUtf8(ref->cp, out);
        return k + 1 - i;
    }
    // An old name without ";" counts, except before "=" (as in "?a=1&copy=2").
    if (!ref->legacy || (k < n && text[k] == '=')) return 0;
    AppendUtf8(ref->cp, out);
    return k - i;
}

// Text without HTML white space at either end: a link's text as written.
std::string_view TrimSpace(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Text without control characters and blanks at either end: a URL as a browser takes it.
std::string_view TrimControlsAndBlanks(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
    return s;
}

// An attribute value: as written (a NUL read as U+FFFD, as a browser reads it), and with its
// character references decoded. at[i] is where byte i of decoded came from in written;
// at[decoded.size()] is written.size(), so a piece of decoded has its piece of written.
struct AttributeValue {
    std::string written;
    std::string decoded;
    std::vector<std::size_t> at;

    explicit AttributeValue(std::string_view value) {
        written.reserve(value.size());
        for (char c : value) {
            if (c == '\0') {
                written += kReplacement;
            } else {
                written.push_back(c);
            }
        }
        decoded.reserve(written.size());
        at.reserve(written.size() + 1);
        for (std::size_t i = 0; i < written.size();) {
            std::size_t used = written[i] == '&' ? DecodeReference(written, i, &decoded) : 0;
            if (used == 0) {
                decoded.push_back(written[i]);
                used = 1;
            }
            at.resize(decoded.size(), i);
            i += used;
        }
        at.push_back(written.size());
    }

    // The written text of decoded[begin, end), without white space around it.
    std::string WrittenText(std::size_t begin, std::size_t end) const {
        return std::string(
            TrimSpace(std::string_view(written).substr(at[begin], at[end] - at[begin])));
    }
};

// True when a value holds neither a character reference nor a NUL: decoding leaves it as it is.
bool PlainValue(std::string_view value) {
    if (value.empty()) return true;
    return std::memchr(value.data(), '&', value.size()) == nullptr &&
           std::memchr(value.data(), '\0', value.size()) == nullptr;
}

// A decoded value as a browser takes it for a URL: without control characters and blanks at
// either end. (A browser also drops tabs and line breaks inside; they are kept, so that a link
// can still reach a file whose name holds one.)
std::string URLText(std::string_view decoded) {
    return std::string(TrimControlsAndBlanks(decoded));
}

// ---------------------------------------------------------------------------------------------
// The links of srcset and refresh values (pieces of the decoded value: begin and end)

using Piece = std::pair<std::size_t, std::size_t>;

// The URL of each candidate of a srcset list: candidates are split at commas, a URL ends at white
// space, and the descriptors after it (which may hold commas in parentheses) are passed over.
std::vector<Piece> SrcsetURLs(std::string_view s) {
    std::vector<Piece> urls;
    std::size_t n = s.size();
    std::size_t pos = 0;
    for (;;) {
        while (pos < n && (IsSpace(s[pos]) || s[pos] == ',')) ++pos;
        if (pos >= n) return urls;
        std::size_t begin = pos;
        while (pos < n && !IsSpace(s[pos])) ++pos;
        std::size_t end = pos;
        if (s[end - 1] == ',') {
            // A URL that ends with a comma ends the candidate: no descriptors.
            while (end > begin && s[end - 1] == ',') --end;
            urls.emplace_back(begin, end);
            continue;
        }
        urls.emplace_back(begin, end);
        // The descriptors, up to the comma outside parentheses that ends the candidate.
        while (pos < n && IsSpace(s[pos])) ++pos;
        bool inParens = false;
        for (; pos < n; ++pos) {
            char c = s[pos];
            if (inParens) {
                if (c == ')') inParens = false;
            } else if (c == '(') {
                inParens = true;
            } else if (c == ',') {
                ++pos;
                break;
            }
        }
    }
}

// The URL of a refresh ("5; url=x.html", "0;URL='x.html'", "3, x.html"): the text after the
// delay, after "url=" and an opening quote, up to the same quote. None when the content has no
// delay or names no URL (a reload of the document itself).
std::optional<Piece> RefreshURL(std::string_view s) {
    std::size_t n = s.size();
    std::size_t pos = 0;
    auto skipSpace = [&](std::size_t p) {
        while (p < n && IsSpace(s[p])) ++p;
        return p;
    };
    pos = skipSpace(pos);
    std::size_t digits = pos;
    while (pos < n && IsDigit(s[pos])) ++pos;
    if (pos == digits && (pos >= n || s[pos] != '.')) return std::nullopt;
    while (pos < n && (IsDigit(s[pos]) || s[pos] == '.')) ++pos;
    if (pos < n) {
        if (s[pos] != ';' && s[pos] != ',' && !IsSpace(s[pos])) return std::nullopt;
        pos = skipSpace(pos);
        if (pos < n && (s[pos] == ';' || s[pos] == ',')) ++pos;
        pos = skipSpace(pos);
    }
    if (pos >= n) return std::nullopt;

    std::size_t begin = pos;  // the URL when what follows is not "url="
    std::size_t p = pos;
    bool quotes = true;
    if (FoldAscii(s[p]) == 'u') {
        quotes = false;
        ++p;
        if (p < n && FoldAscii(s[p]) == 'r' && p + 1 < n && FoldAscii(s[p + 1]) == 'l') {
            p = skipSpace(p + 2);
            if (p < n && s[p] == '=') {
                p = skipSpace(p + 1);
                quotes = true;
            }
        }
    }
    std::size_t end = n;
    if (quotes) {
        begin = p;
        if (p < n && (s[p] == '\'' || s[p] == '"')) {
            char quote = s[p];
            begin = p + 1;
            std::size_t close = s.find(quote, begin);
            if (close != std::string_view::npos) end = close;
        }
    }
    return Piece{begin, end};
}

// ---------------------------------------------------------------------------------------------
// Tags

// The attributes the tag table and the refresh test read; every other one is passed over.
enum AttributeKey {
    kHref,
    kSrc,
    kSrcset,
    kAction,
    kBackground,
    kPoster,
    kData,
    kFormaction,
    kContent,
    kHttpEquiv,
    kId,     // CheckAnchors: an anchor of any element
    kName,   // CheckAnchors: an anchor of an A element
    kStyle,  // LinkTags=All: the declarations of any element, read as CSS
    kKeyCount
};
constexpr std::string_view kKeyNames[kKeyCount] = {
    "href",       "src",     "srcset",     "action", "background", "poster", "data",
    "formaction", "content", "http-equiv", "id",     "name",       "style"};

struct Attribute {
    bool present = false;
    bool hasValue = false;  // written with "="
    std::string_view value;
};

// One tag as the document holds it: its name and the attributes the extraction reads, each the
// first of its name (a browser drops a repeated one), in the order they were written.
struct Tag {
    std::string_view name;
    bool endTag = false;
    Attribute attributes[kKeyCount];
    AttributeKey order[kKeyCount];
    int count = 0;

    void Add(std::string_view attributeName, const Attribute& a) {
        for (int k = 0; k < kKeyCount; ++k) {
            if (!EqualNoCase(attributeName, kKeyNames[k])) continue;
            if (attributes[k].present) return;
            attributes[k] = a;
            attributes[k].present = true;
            order[count++] = static_cast<AttributeKey>(k);
            return;
        }
    }
    // Only the attributes read are cleared: a tag is read for every "<" of a document, and
    // most hold one or two of the thirteen.
    void ClearAttributes() {
        for (int i = 0; i < count; ++i) attributes[order[i]] = Attribute{};
        count = 0;
    }
    void Reset() {
        name = {};
        endTag = false;
        ClearAttributes();
    }
};

// Reads the attributes of a tag from p on, not past limit, as a browser's tokenizer does: names
// after white space or "/", values after "=" quoted with ' or " or bare up to white space or
// ">". Returns the position of the ">" that ends the tag, or npos when limit comes first (a
// quoted value still open at limit then runs up to it).
std::size_t ReadAttributes(std::string_view doc, std::size_t p, std::size_t limit, Tag* tag) {
    while (p < limit) {
        char c = doc[p];
        if (IsSpace(c) || c == '/') {
            ++p;
            continue;
        }
        if (c == '>') return p;
        std::size_t nameBegin = p++;  // a first "=" belongs to the name
        while (p < limit && !EndsName(doc[p], kEndsAttributeName)) ++p;
        std::string_view name = doc.substr(nameBegin, p - nameBegin);
        Attribute a;
        std::size_t q = p;
        while (q < limit && IsSpace(doc[q])) ++q;
        if (q < limit && doc[q] == '=') {
            a.hasValue = true;
            p = q + 1;
            while (p < limit && IsSpace(doc[p])) ++p;
            if (p < limit && (doc[p] == '"' || doc[p] == '\'')) {
                const char* open = doc.data() + p;
                const void* close = std::memchr(open + 1, *open, limit - p - 1);
                if (close == nullptr) {
                    a.value = doc.substr(p + 1, limit - p - 1);
                    tag->Add(name, a);
                    return std::string_view::npos;
                }
                std::size_t closeAt =
                    static_cast<std::size_t>(static_cast<const char*>(close) - doc.data());
                a.value = doc.substr(p + 1, closeAt - p - 1);
                p = closeAt + 1;
            } else {
                std::size_t begin = p;
                while (p < limit && !IsSpace(doc[p]) && doc[p] != '>') ++p;
                a.value = doc.substr(begin, p - begin);
            }
        } else {
            p = q;
        }
        tag->Add(name, a);
    }
    return std::string_view::npos;
}

// ---------------------------------------------------------------------------------------------
// One document's parse: the links and anchors of its text, each link mapped and its local target
// looked up. Touches nothing of the walk: runs on any thread.

class Parser {
  public:
    Parser(const ParseSetup& setup, const char* fileName, std::string_view location,
           ParsedDocument* out)
        : setup_(setup), fileName_(fileName), location_(location), out_(out) {}
    // A page fetched from pageURL (absolute): its links are resolved against that URL.
    Parser(const ParseSetup& setup, std::string_view pageURL, ParsedDocument* out)
        : setup_(setup), fileName_(""), out_(out), page_(WithoutFragment(pageURL)) {}

    void Run(std::string_view doc);
    // A style sheet: its url() and @import links, relative to its own location.
    void RunStyleSheet(std::string_view sheet);

  private:
    // The links of CSS text that starts on line firstLine of the document.
    void TakeCss(std::string_view css, ULONG firstLine);
    // The end of the <style> element whose start tag ends at gt: where its "</style" begins.
    static std::size_t StyleTextEnd(std::string_view doc, std::size_t gt);
    std::size_t ReadTag(std::string_view doc, std::size_t lt, Tag* tag);
    void TakeLinks(const Tag& tag);
    void TakeAnchors(const Tag& tag);
    void TakeValue(const LinkTag& row, std::string_view value);
    void TakePlainURL(std::string_view value, ULONG type);
    void Take(const AttributeValue& value, std::size_t begin, std::size_t end, ULONG type);
    void AddLink(std::string_view text, std::string_view followed, ULONG type);
    void AddPageLink(std::string_view text, std::string_view followed, ULONG type);
    void SetBase(std::string_view href);
    std::string DocumentPath() const;

    const ParseSetup& setup_;
    const char* fileName_;
    std::string_view location_;
    ParsedDocument* out_;
    // A tag ends at the first ">" outside its quoted values. Once a tag has none (a quote left
    // open to the document's end), the rest of the document is read with tags ending at the
    // first ">", as a quoted value that never closes does: each tag then costs its own length.
    bool quotesHoldGt_ = true;
    bool baseSeen_ = false;  // the first base element with an href was read
    // The line of the tag being read, counted only when a link or a piece of CSS asks for it
    // (most tags hold none): line_ holds the line breaks before counted_, the tag begins at
    // tagAt_ of doc_. A link of CSS has its own line (cssLine_, 0 for none).
    ULONG CurrentLine() {
        if (cssLine_ != 0) return cssLine_;
        if (counted_ < tagAt_) {
            line_ += LineBreaks(doc_.substr(counted_, tagAt_ - counted_));
            counted_ = tagAt_;
        }
        return line_;
    }
    std::string_view doc_;
    std::size_t tagAt_ = 0;
    ULONG line_ = 1;
    std::size_t counted_ = 0;
    ULONG cssLine_ = 0;
    // The scheme of the server URL, for a base or link that begins with "//": a view of the
    // mapper's roots.
    std::string_view ownScheme_ = ParseUrl(setup_.mapper.Roots().serverURL).scheme.value_or("http");
    std::optional<ParsedUrl> base_;  // what the links after it are resolved against: baseText_
    std::string baseText_;
    std::string followed_;      // scratch: the link a browser follows
    MappedLink mapped_;         // scratch: its mapping
    std::vector<CssLink> css_;  // scratch: the links of one piece of CSS
    // A fetched page: its URL without fragment, what its links are resolved against.
    std::optional<std::string> page_;
    static std::string WithoutFragment(std::string_view url) {
        return std::string(url.substr(0, url.find('#')));
    }
};

// Reads the tag that begins with the "<" at lt; returns the position of its ">", or npos when
// the document has no ">" after lt.
std::size_t Parser::ReadTag(std::string_view doc, std::size_t lt, Tag* tag) {
    std::size_t p = lt + 1;
    while (p < doc.size() && IsBlankBeforeName(doc[p])) ++p;
    // Comments, declarations and processing instructions end at the first ">".
    if (p < doc.size() && (doc[p] == '!' || doc[p] == '?')) return doc.find('>', p);
    if (p < doc.size() && doc[p] == '/') {
        tag->endTag = true;
        ++p;
    }
    std::size_t nameBegin = p;
    while (p < doc.size() && !EndsName(doc[p], kEndsTagName)) ++p;
    tag->name = doc.substr(nameBegin, p - nameBegin);
    if (quotesHoldGt_) {
        std::size_t end = ReadAttributes(doc, p, doc.size(), tag);
        if (end != std::string_view::npos) return end;
        quotesHoldGt_ = false;
        tag->ClearAttributes();
    }
    std::size_t gt = doc.find('>', lt + 1);
    if (gt == std::string_view::npos) return gt;
    if (p < gt) ReadAttributes(doc, p, gt, tag);
    return gt;
}

void Parser::Run(std::string_view doc) {
    out_->Reset();
    doc_ = doc;
    std::size_t lt = doc.find('<');
    Tag tag;
    while (lt != std::string_view::npos) {
        setup_.cancel.ThrowIfCancelled();
        tag.Reset();
        std::size_t gt = ReadTag(doc, lt, &tag);
        if (gt == std::string_view::npos) {
            out_->end = ParsedDocument::End::kNoEndingGt;
            return;
        }
        // The line the tag begins on: the line breaks since the last tag are counted once.
        tagAt_ = lt;
        if (!tag.endTag && setup_.keepAnchors) TakeAnchors(tag);
        if (!tag.endTag) TakeLinks(tag);
        std::size_t next = gt + 1;
        if (!tag.endTag && setup_.settings.allLinkTags && EqualNoCase(tag.name, "STYLE")) {
            // The element's text is CSS, not markup: a "<" in it starts no tag.
            std::size_t end = StyleTextEnd(doc, gt);
            ULONG first = CurrentLine() + LineBreaks(doc.substr(lt, next - lt));
            TakeCss(doc.substr(next, end - next), first);
            next = end;
        }
        lt = doc.find('<', next);
    }
    out_->end = ParsedDocument::End::kComplete;
}

void Parser::RunStyleSheet(std::string_view sheet) {
    out_->Reset();
    TakeCss(sheet, 1);
    out_->end = ParsedDocument::End::kComplete;
}

std::size_t Parser::StyleTextEnd(std::string_view doc, std::size_t gt) {
    for (std::size_t p = doc.find("</", gt + 1); p != std::string_view::npos;
         p = doc.find("</", p + 2)) {
        if (EqualNoCase(doc.substr(p + 2, 5), "style")) return p;
    }
    return doc.size();
}

void Parser::TakeCss(std::string_view css, ULONG firstLine) {
    css_.clear();
    ReadCssLinks(css, firstLine, &css_);
    for (const CssLink& link : css_) {
        setup_.cancel.ThrowIfCancelled();
        cssLine_ = static_cast<ULONG>(link.line);
        // As CSS means it, escapes decoded: the record's text and the link followed.
        AddLink(link.url, link.url, LLT_CSS);
    }
    cssLine_ = 0;
}

// CheckAnchors: the anchors of one tag, as a browser finds them: the id of any element, the
// name of an A element (character references decoded, nothing trimmed).
void Parser::TakeAnchors(const Tag& tag) {
    auto add = [this](std::string_view value) {
        // Most values hold no reference (and no NUL): they are taken as they stand.
        if (PlainValue(value)) {
            out_->AddAnchor(value);
        } else {
            out_->AddAnchor(AttributeValue(value).decoded);
        }
    };
    if (tag.attributes[kId].hasValue) add(tag.attributes[kId].value);
    if (tag.attributes[kName].hasValue && EqualNoCase(tag.name, "A")) {
        add(tag.attributes[kName].value);
    }
}

// The links of one tag, in the order of its attributes.
void Parser::TakeLinks(const Tag& tag) {
    if (EqualNoCase(tag.name, "BASE")) {
        const Attribute& href = tag.attributes[kHref];
        if (!baseSeen_ && href.present) SetBase(href.value);
        return;
    }
    for (int i = 0; i < tag.count; ++i) {
        AttributeKey key = tag.order[i];
        if (key == kId || key == kName) continue;  // anchors, never links
        if (key == kStyle) {
            const Attribute& style = tag.attributes[kStyle];
            if (setup_.settings.allLinkTags && style.hasValue) {
                if (PlainValue(style.value)) {
                    TakeCss(style.value, CurrentLine());
                } else {
                    TakeCss(AttributeValue(style.value).decoded, CurrentLine());
                }
            }
            continue;
        }
        const Attribute& a = tag.attributes[key];
        for (const LinkTag& row : kLinkTags) {
            if (!row.basic && !setup_.settings.allLinkTags) continue;
            if (!EqualNoCase(tag.name, row.tag) || !EqualNoCase(kKeyNames[key], row.attribute)) {
                continue;
            }
            if (!a.hasValue) break;  // a keyword without "=" holds no link
            if (row.form == LinkValueForm::kRefresh) {
                const Attribute& equiv = tag.attributes[kHttpEquiv];
                if (!equiv.present ||
                    !EqualNoCase(AttributeValue(equiv.value).decoded, "refresh")) {
                    break;
                }
            }
            TakeValue(row, a.value);
            break;
        }
    }
}

void Parser::TakeValue(const LinkTag& row, std::string_view written) {
    if (row.form == LinkValueForm::kURL && PlainValue(written)) {
        TakePlainURL(written, row.recordType);  // most links: nothing to decode
        return;
    }
    AttributeValue value(written);
    switch (row.form) {
        case LinkValueForm::kURL:
            Take(value, 0, value.decoded.size(), row.recordType);
            return;
        case LinkValueForm::kSrcset:
            for (const Piece& url : SrcsetURLs(value.decoded)) {
                Take(value, url.first, url.second, row.recordType);
            }
            return;
        case LinkValueForm::kRefresh:
            if (std::optional<Piece> url = RefreshURL(value.decoded)) {
                if (URLText(std::string_view(value.decoded)
                                .substr(url->first, url->second - url->first))
                        .empty()) {
                    return;  // "url=" and nothing: the document reloads itself
                }
                Take(value, url->first, url->second, row.recordType);
            }
            return;
    }
}

// A value without references or NULs: as written and as decoded it is the same text.
void Parser::TakePlainURL(std::string_view value, ULONG type) {
    AddLink(TrimSpace(value), TrimControlsAndBlanks(value), type);
}

// decoded[begin, end) of value as one occurrence: the record's text is the link as written,
// its mapping and verification use the link as a browser reads it (references decoded, blanks
// dropped).
void Parser::Take(const AttributeValue& value, std::size_t begin, std::size_t end, ULONG type) {
    std::string text = value.WrittenText(begin, end);
    std::string link = URLText(std::string_view(value.decoded).substr(begin, end - begin));
    AddLink(text, link, type);
}

// One occurrence: text as written, followed as a browser reads it (before the base).
void Parser::AddLink(std::string_view text, std::string_view followed, ULONG type) {
    if (page_) {
        AddPageLink(text, followed, type);
        return;
    }
    if (base_ && !HasScheme(followed)) {
        ParsedUrl resolved = ResolveReferenceInto(*base_, ParseUrl(followed), &followed_);
        if (resolved.authority && !resolved.scheme) {
            followed_.insert(0, 1, ':');
            followed_.insert(0, ownScheme_);
        }
    } else if (followed.empty() || followed[0] == '?') {
        // "" and "?print" lead to the document itself.
        followed_ = DocumentPath();
        followed_.append(followed);
    } else {
        followed_.assign(followed);
    }
    setup_.mapper.MapLinkIntoUnresolved(followed_, location_, &mapped_);
    out_->AddLink(text, mapped_, type, CurrentLine());
}

// A link of a fetched page: resolved against the base, or the page's own URL, unless it is a
// fragment alone without a base (the page itself, as on disk) or names a scheme. An http or
// https URL with a host is a URL to request; anything else is another scheme.
void Parser::AddPageLink(std::string_view text, std::string_view followed, ULONG type) {
    if (!HasScheme(followed) && (base_ || followed.empty() || followed[0] != '#')) {
        if (base_) {
            (void)ResolveReferenceInto(*base_, ParseUrl(followed), &followed_);
        } else {
            followed_ = ResolveReference(*page_, followed);
        }
    } else {
        followed_.assign(followed);
    }
    const bool web = IsWebUrl(followed_) && !ParseUrl(followed_).host.empty();
    mapped_.kind = web ? LinkKind::kRemoteWeb : LinkKind::kOtherScheme;
    mapped_.path.assign(web ? std::string_view(followed_) : std::string_view());
    out_->AddLink(text, mapped_, type, CurrentLine());
}

// The first base element with an href: the links after it are resolved against its URL, itself
// taken from the document's own. A base no link can be resolved against (mailto:, data:, ...)
// leaves the links as written.
void Parser::SetBase(std::string_view href) {
    baseSeen_ = true;
    const std::string written = URLText(AttributeValue(href).decoded);
    const ParsedUrl parts = ParseUrl(written);
    if (parts.scheme && !parts.authority && (parts.path.empty() || parts.path[0] != '/')) {
        return;
    }
    // A page's own URL, or a document's place on the site.
    const std::string documentPath = page_ ? *page_ : DocumentPath();
    ParsedUrl document;
    if (page_) {
        document = ParseUrl(documentPath);
    } else {
        document.path = documentPath;
    }
    std::string resolvedText;
    ParsedUrl base = ResolveReferenceInto(document, parts, &resolvedText);
    if (base.authority && !base.scheme) base.scheme = ownScheme_;
    base.fragment.reset();
    base_ = ComposeUrlInto(base, &baseText_);
}

// The document's place on the site: its path below the document root ("/dir/page.html"), as
// the mapping takes a site-absolute link. A document outside the root has its own name only,
// so that a relative base stays relative to the document's directory.
std::string Parser::DocumentPath() const {
    std::string_view root = setup_.mapper.Roots().documentRoot;
    while (!root.empty() && root.back() == '/') root.remove_suffix(1);
    std::string_view location = location_;
    std::string_view file = fileName_;
    if (std::size_t slash = file.rfind('/'); slash != std::string_view::npos) {
        file.remove_prefix(slash + 1);
    }
    std::string path;
    if (location.substr(0, root.size()) == root &&
        (location.size() == root.size() || location[root.size()] == '/')) {
        path = EscapePathName(location.substr(root.size())) + "/";
    }
    path += EscapePathName(file);
    return path;
}

}  // namespace

std::string LinkAsFollowed(std::string_view text) {
    if (PlainValue(text)) {
        return URLText(text);  // nothing to decode
    }
    return URLText(AttributeValue(text).decoded);
}

LinkRecord* ChainIndex::Find(TextRef text) const {
    if (slots_.empty()) return nullptr;
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = SlotOf(text) & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.text == 0) return nullptr;
        if (slot.text == text) return slot.record;
    }
}

std::size_t ChainIndex::SlotOf(TextRef text) {
    // Kept texts are numbered in the order they were made: spread the numbers over the table.
    return static_cast<std::size_t>((text * 0x9E3779B97F4A7C15ULL) >> 40);
}

void ChainIndex::Place(TextRef text, LinkRecord* r) {
    std::size_t mask = slots_.size() - 1;
    std::size_t i = SlotOf(text) & mask;
    while (slots_[i].text != 0) i = (i + 1) & mask;
    slots_[i] = Slot{text, r};
    used_.push_back(i);
}

void ChainIndex::Grow() {
    std::vector<Slot> kept;
    kept.reserve(used_.size());
    for (std::size_t i : used_) kept.push_back(slots_[i]);
    slots_.assign(slots_.empty() ? 64 : slots_.size() * 2, Slot{});
    used_.clear();
    for (const Slot& slot : kept) Place(slot.text, slot.record);
}

void ChainIndex::Add(LinkRecord* r) {
    // At most half full, so that a probe ends soon at an empty slot.
    if ((used_.size() + 1) * 2 > slots_.size()) Grow();
    Place(r->TextReference(), r);
    tail_ = r;
}

void ChainIndex::Clear() {
    for (std::size_t i : used_) slots_[i] = Slot{};
    used_.clear();
    tail_ = nullptr;
}

LinkRecord* FindOrAddInChain(LinkList& list, LinkRecord* anchor, std::string_view text,
                             std::size_t textHash, std::string_view physical,
                             std::size_t physicalHash, ChainIndex* index) {
    LinkRecord* r = nullptr;
    if (index == nullptr) {
        std::string copy(text);  // FindInChainAfter and AppendToChain take NUL-ended texts
        r = FindInChainAfter(anchor, copy.c_str());
        if (r == nullptr) {
            r = list.AppendToChain(anchor, copy.c_str(), std::string(physical).c_str());
        }
    } else {
        TextRef kept = list.KeepText(text, textHash);
        if (kept == 0) return nullptr;
        r = index->Find(kept);
        if (r == nullptr) {
            LinkRecord* last = index->Tail() != nullptr ? index->Tail() : anchor;
            r = list.AppendAfter(last, kept, physical, physicalHash);
            if (r != nullptr) index->Add(r);
        }
    }
    if (r != nullptr) r->accessCount += 1;
    return r;
}

LinkRecord* FindOrAddInChain(LinkList& list, LinkRecord* anchor, const char* text,
                             const char* physical, ChainIndex* index) {
    std::string_view name = physical != nullptr ? std::string_view(physical) : std::string_view();
    return FindOrAddInChain(list, anchor, text, TextSet::HashOf(text), name, TextSet::HashOf(name),
                            index);
}

void ParsedDocument::Reset() {
    end = End::kComplete;
    links_.clear();
    anchors_.clear();
    text_.clear();
}

void ParsedDocument::AddLink(std::string_view text, const MappedLink& mapped, ULONG type,
                             ULONG line) {
    ParsedLink link;
    link.textAt = static_cast<std::uint32_t>(text_.size());
    link.textLength = static_cast<std::uint32_t>(text.size());
    text_.append(text);
    text_.push_back('\0');
    link.pathAt = static_cast<std::uint32_t>(text_.size());
    link.pathLength = static_cast<std::uint32_t>(mapped.path.size());
    text_.append(mapped.path);
    text_.push_back('\0');
    // The hashes the list's table of texts asks for, made here: the parse runs on the threads
    // that read ahead, the recording on the walk's one thread. (A local path's hash is made
    // when its lookups are: they may change it.)
    link.textHash = TextSet::HashOf(text);
    link.pathHash = 0;
    link.kind = mapped.kind;
    link.missing = false;
    link.wholeHash = false;
    link.type = type;
    link.line = line;
    links_.push_back(link);
}

void ParsedDocument::ResolveLocalLinks(const LinkMapper& mapper) {
    // The lookups of a link in the tree index are far from every cache on a big site: those of
    // the links a few ahead are fetched while one is made, first their slots, then their paths.
    // The path's hash is made once, when its slot is fetched: for the second fetch, the lookup
    // and the table of texts.
    constexpr std::size_t kAhead = 8;
    auto prefetch = [this](std::size_t i, bool near) {
        if (i >= links_.size() || !links_[i].IsLocal()) return;
        ParsedLink& link = links_[i];
        const std::string_view path = PathOf(link);
        if (!near) {
            link.wholeHash = TreeIndex::HashesAsItStands(path);
            if (link.wholeHash) link.pathHash = TreeIndex::PathHash(path);
        }
        if (link.wholeHash) {
            LinkMapper::PrefetchLookup(link.pathHash, near);
        } else {
            LinkMapper::PrefetchLookup(path, near);
        }
    };
    for (std::size_t i = 0; i < kAhead; ++i) prefetch(i, false);
    for (std::size_t i = 0; i < kAhead / 2; ++i) prefetch(i, true);
    for (std::size_t i = 0; i < links_.size(); ++i) {
        prefetch(i + kAhead, false);
        prefetch(i + kAhead / 2, true);
        ParsedLink& link = links_[i];
        if (!link.IsLocal()) continue;
        resolving_.kind = link.kind;
        resolving_.path.assign(PathOf(link));
        resolving_.found = FileKind::kNone;
        mapper.ResolveLocal(&resolving_, link.wholeHash ? link.pathHash : TreeIndex::kNoHash);
        const bool moved = resolving_.path != PathOf(link);
        if (moved) {
            // A directory's index document, or the twin: the path that was mapped stays unused.
            link.pathAt = text_.size();
            link.pathLength = resolving_.path.size();
            text_.append(resolving_.path);
            text_.push_back('\0');
        }
        link.missing = resolving_.found == FileKind::kNone;
        link.pathHash = link.wholeHash && !moved ? TextSet::FoldHash(link.pathHash)
                                                 : TextSet::HashOf(PathOf(link));
    }
}

void ParsedDocument::AddAnchor(std::string_view name) {
    anchors_.push_back(
        {static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(name.size())});
    text_.append(name);
}

bool IsStyleSheetName(std::string_view name) {
    return name.size() > 4 && EqualNoCase(name.substr(name.size() - 4), ".css");
}

void ParseDocument(const ParseSetup& setup, std::string_view text, const char* fileName,
                   std::string_view location, ParsedDocument* out) {
    Parser parser(setup, fileName, location, out);
    if (IsStyleSheetName(fileName)) {
        parser.RunStyleSheet(text);
    } else {
        parser.Run(text);
    }
    out->ResolveLocalLinks(setup.mapper);
}

void ParsePage(const ParseSetup& setup, std::string_view text, std::string_view pageURL,
               bool styleSheet, ParsedDocument* out) {
    Parser parser(setup, pageURL, out);
    if (styleSheet) {
        parser.RunStyleSheet(text);
    } else {
        parser.Run(text);
    }
}

DocumentLinks RecordParsedDocument(ScanContext& scan, const ParsedDocument& parsed,
                                   const char* fileName, LinkRecord* document) {
    // The texts of the first links are fetched (see below) while the line is sent.
    constexpr std::size_t kAhead = 8;
    const auto& links = parsed.Links();
    for (std::size_t i = 0; i < kAhead && i < links.size(); ++i) {
        scan.tree.PrefetchText(links[i].textHash, false);
        if (links[i].IsLocal()) scan.tree.PrefetchText(links[i].pathHash, false);
    }
    scan.status.Send(StatusType::kDocument, fileName);
    if (scan.anchors != nullptr) scan.anchors->Discard();  // names of a document left early
    if (scan.progress != nullptr) scan.progress->documents += 1;
    LinkRecord anchor{};
    thread_local ChainIndex index;  // its room is kept from document to document
    index.Clear();
    DocumentLinks result;
    const RecordLink holder = document;  // its reference, made once for all its links
    for (std::size_t i = 0; i < kAhead / 2 && i < links.size(); ++i) {
        scan.tree.PrefetchText(links[i].textHash, true);
        if (links[i].IsLocal()) scan.tree.PrefetchText(links[i].pathHash, true);
    }
    for (std::size_t i = 0; i < links.size(); ++i) {
        const ParsedLink& link = links[i];
        scan.cancel.ThrowIfCancelled();
        // The texts and file names of the links a few ahead: their places in the list's table
        // of texts, and the texts there, are fetched while this one is recorded (at 4 million
        // links they are far from every cache).
        if (i + kAhead < links.size()) {
            const ParsedLink& ahead = links[i + kAhead];
            scan.tree.PrefetchText(ahead.textHash, false);
            if (ahead.IsLocal()) scan.tree.PrefetchText(ahead.pathHash, false);
        }
        if (i + kAhead / 2 < links.size()) {
            const ParsedLink& ahead = links[i + kAhead / 2];
            scan.tree.PrefetchText(ahead.textHash, true);
            if (ahead.IsLocal()) scan.tree.PrefetchText(ahead.pathHash, true);
        }
        const bool local = link.IsLocal();
        LinkRecord* r = FindOrAddInChain(scan.tree, &anchor, parsed.TextOf(link), link.textHash,
                                         local ? parsed.PathOf(link) : std::string_view(),
                                         local ? link.pathHash : 0, &index);
        if (r == nullptr) {
            scan.status.Error("Out of memory in SearchHTML");
            result.outOfMemory = true;
            break;
        }
        anchor.accessCount += 1;
        if (scan.progress != nullptr) scan.progress->links += 1;
        r->status |= LLS_HTMLTAG;
        r->document = holder;
        if (r->lineNo == 0) r->lineNo = link.line;
        RecordVerification(scan, r, link.kind, parsed.PathOf(link), link.missing);
        r->recordType = link.type;
    }
    if (!result.outOfMemory && parsed.end == ParsedDocument::End::kNoEndingGt) {
        char line[256];
        std::snprintf(line, sizeof line, "BAD HTML No ending '>' [%s] - Document NOT included",
                      fileName);
        scan.status.Error(line);
        MsgLog(line);
        return {};
    }
    // Also after running out of memory the links recorded so far stay with their document.
    // Its anchors count only when the document was read to its end.
    if (scan.anchors != nullptr && !result.outOfMemory && document != nullptr) {
        for (std::string_view name : parsed.Anchors()) scan.anchors->AddName(name);
        scan.anchors->Commit(document->physical);
    }
    result.firstLink = anchor.NextSibling();
    result.occurrences = anchor.accessCount;
    return result;
}

DocumentLinks ExtractLinks(ScanContext& scan, const char* text, std::size_t size,
                           const char* fileName, LinkRecord* document) {
    ParseSetup setup{scan.settings, scan.mapper, scan.cancel, scan.anchors != nullptr};
    thread_local ParsedDocument parsed;  // its buffers are kept from document to document
    ParseDocument(setup, std::string_view(text, size), fileName, scan.currentLocation, &parsed);
    return RecordParsedDocument(scan, parsed, fileName, document);
}
