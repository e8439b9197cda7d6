// The sitemap scanner: reads the XML in pieces (so that memory stays small whatever the file's
// size), keeps the names of the outer elements and the namespace prefixes declared on them,
// and takes the text of each <loc> of a <url> (in a <urlset>) or of a <sitemap> (in a
// <sitemapindex>). Declarations (a DOCTYPE with its internal subset) are skipped unread.
#include "net/sitemap.h"

#include <algorithm>
#include <optional>

#include "base/text.h"
#include "net/gzip_reader.h"

namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;  // XML bytes taken from the body at a time
constexpr std::size_t kMaxTagBytes = 64 * 1024;
// A <loc>'s text as written (references, blanks around the URL) may be this much longer than
// the URL itself.
constexpr std::size_t kMaxLocTextBytes = 8 * kSitemapMaxLocBytes;
// Element names are kept this deep; deeper elements are only counted (a sitemap's own
// elements are three deep, its extensions' a level or two more).
constexpr std::size_t kTrackedDepth = 16;
constexpr std::size_t kMaxBindings = 64;  // namespace prefixes kept in scope at most

bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view TrimXmlBlanks(std::string_view s) {
    while (!s.empty() && IsXmlBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsXmlBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool IsNameStart(char c) {
    auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

bool IsNameByte(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

std::string_view LocalName(std::string_view qualified) {
    std::size_t colon = qualified.rfind(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// An element name for a message: at most 40 bytes of it.
std::string Shown(std::string_view name) {
    std::string shown = "<";
    shown += name.substr(0, 40);
    if (name.size() > 40) shown += "...";
    shown += ">";
    return shown;
}

// Whether cp may stand in XML text.
bool IsXmlChar(unsigned long cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// The value of a character reference's digits ("#38", "#x26"), or nullopt.
std::optional<char32_t> CharacterReference(std::string_view digits) {
    int base = 10;
    if (!digits.empty() && (digits.front() == 'x' || digits.front() == 'X')) {
        base = 16;
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    unsigned long value = 0;
    for (char c : digits) {
        int d = HexDigitValue(c);
        if (d < 0 || d >= base) return std::nullopt;
        value = value * static_cast<unsigned long>(base) + static_cast<unsigned long>(d);
        if (value > 0x10FFFF) return std::nullopt;
    }
    if (!IsXmlChar(value)) return std::nullopt;
    return static_cast<char32_t>(value);
}

// Appends text with XML's five entities and character references replaced. False when the
// text names any other entity (one of a DTD, which is never read) or a reference to a
// character XML does not allow. An "&" that starts no reference stays as it is, as sites
// write bare "&" in URLs.
bool AppendDecoded(std::string_view text, std::string* out) {
    struct Entity {
        std::string_view name;
        char value;
    };
    static constexpr Entity kEntities[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out->push_back(text[i]);
            continue;
        }
        std::size_t semicolon = text.find(';', i + 1);
        std::string_view ref;
        if (semicolon != std::string_view::npos && semicolon - i <= 33) {
            ref = text.substr(i + 1, semicolon - i - 1);
        }
        if (!ref.empty() && ref.front() == '#') {
            std::optional<char32_t> cp = CharacterReference(ref.substr(1));
            if (!cp) return false;
            AppendUtf8(*cp, out);
            i = semicolon;
            continue;
        }
        if (ref.empty() || !IsNameStart(ref.front()) ||
            !std::all_of(ref.begin(), ref.end(), IsNameByte)) {
            out->push_back('&');
            continue;
        }
        auto entity = std::find_if(std::begin(kEntities), std::end(kEntities),
                                   [&](const Entity& e) { return e.name == ref; });
        if (entity == std::end(kEntities)) return false;
        out->push_back(entity->value);
        i = semicolon;
    }
    return true;
}

bool IsSitemapNamespace(std::string_view uri) {
    // http://www.sitemaps.org/schemas/sitemap/0.9, and the older names of the same schema.
    return uri.find("/schemas/sitemap/") != std::string_view::npos;
}

// The XML bytes of a body: as they are, or inflated; within maxBytes either way.
class XmlSource {
  public:
    XmlSource(std::string_view body, std::size_t maxBytes) : plain_(body), limit_(maxBytes) {
        if (LooksGzipped(body)) gzip_.emplace(body, maxBytes);
    }

    // Appends the next piece to *to; false at the end (or the bound).
    bool Pull(std::string* to) {
        if (gzip_) return gzip_->Read(kChunkBytes, to);
        std::size_t n = std::min(kChunkBytes, std::min(limit_, plain_.size()) - at_);
        if (n == 0) return false;
        to->append(plain_.substr(at_, n));
        at_ += n;
        return true;
    }
    // The bound stopped the reading before the end of the data.
    bool LimitReached() const {
        if (gzip_) return gzip_->LimitReached();
        return plain_.size() > limit_ && at_ == limit_;
    }
    std::string Error() const { return gzip_ ? gzip_->Error() : std::string(); }

  private:
    std::string_view plain_;
    std::size_t limit_;
    std::size_t at_ = 0;
    std::optional<GzipReader> gzip_;
};

// Text taken into a bounded string.
struct Capture {
    std::string* text;
    std::size_t bound;
    bool overflow = false;
    void Add(std::string_view piece) {
        if (overflow || text->size() + piece.size() > bound) {
            overflow = true;
            return;
        }
        text->append(piece);
    }
};

class SitemapScanner {
  public:
    SitemapScanner(XmlSource* source, const SitemapLimits& limits, std::size_t pagesSoFar,
                   SitemapContent* out)
        : source_(source), limits_(limits), pagesSoFar_(pagesSoFar), out_(out) {}

    void Run() {
        Ensure(3);
        std::string_view start(buf_);
        if (start.starts_with("\xEF\xBB\xBF")) {
            pos_ = 3;
        } else if (start.starts_with("\xFE\xFF") || start.starts_with("\xFF\xFE")) {
            Fail("not a sitemap: UTF-16 text (a sitemap is UTF-8)");
        }
        while (!stop_ && ReadText()) ReadMarkup();
        Finish();
    }

  private:
    enum class Root { kNone, kUrlset, kIndex, kClosed };
    struct Binding {
        std::string prefix;
        std::string uri;
        std::size_t depth;
    };

    // Drops what was read and appends the next piece; false at the end of the data.
    bool More() {
        if (ended_) return false;
        if (pos_ > 0) {
            buf_.erase(0, pos_);
            base_ += pos_;
            pos_ = 0;
        }
        if (!source_->Pull(&buf_)) ended_ = true;
        return !ended_;
    }

    bool Ensure(std::size_t n) {
        while (buf_.size() - pos_ < n) {
            if (!More()) return false;
        }
        return true;
    }

    std::string_view Rest() const { return std::string_view(buf_).substr(pos_); }

    void Fail(std::string text) {
        if (out_->error.empty()) out_->error = std::move(text);
        stop_ = true;
    }

    // An error of the markup that starts at markStart_.
    void Malformed(std::string_view what) {
        std::string text = "malformed XML at byte ";
        text += std::to_string(markStart_);
        text += ": ";
        text += what;
        Fail(std::move(text));
    }

    // The data ended inside a construct: the bound's cut, or a file that is not whole.
    void EndsInside(std::string_view what) {
        unfinished_ = what;
        stop_ = true;
    }

    // Reads past delimiter (true), giving what comes before it to capture; false at the end.
    bool SkipPast(std::string_view delimiter, Capture* capture) {
        for (;;) {
            std::size_t found = buf_.find(delimiter, pos_);
            if (found != std::string::npos) {
                if (capture != nullptr) capture->Add(Rest().substr(0, found - pos_));
                pos_ = found + delimiter.size();
                return true;
            }
            // The last bytes may be the start of the delimiter: keep them.
            std::size_t keep = delimiter.size() - 1;
            std::size_t safe = buf_.size() - pos_ > keep ? buf_.size() - keep : pos_;
            if (capture != nullptr) capture->Add(Rest().substr(0, safe - pos_));
            pos_ = safe;
            if (!More()) return false;
        }
    }

    // Text up to the next "<" (true), or to the end of the data (false).
    bool ReadText() {
        for (;;) {
            std::size_t lt = buf_.find('<', pos_);
            std::size_t end = lt == std::string::npos ? buf_.size() : lt;
            Text(Rest().substr(0, end - pos_));
            if (stop_) return false;
            pos_ = end;
            if (lt != std::string::npos) return true;
            if (!More()) return false;
        }
    }

    void Text(std::string_view text) {
        if (inLoc_) {
            if (!locBad_) {
                Capture capture{&locText_, kMaxLocTextBytes};
                capture.Add(text);
                locBad_ = capture.overflow;
            }
        } else if (root_ == Root::kNone && !std::all_of(text.begin(), text.end(), IsXmlBlank)) {
            Fail("not a sitemap: text before the first XML element");
        }
    }

    // At a "<": a processing instruction, comment, CDATA section, declaration or tag.
    void ReadMarkup() {
        markStart_ = base_ + pos_;
        Ensure(9);
        std::string_view rest = Rest();
        if (rest.starts_with("<?")) {
            pos_ += 2;
            if (!SkipPast("?>", nullptr)) EndsInside("a processing instruction");
        } else if (rest.starts_with("<!--")) {
            pos_ += 4;
            if (!SkipPast("-->", nullptr)) EndsInside("a comment");
        } else if (rest.starts_with("<![CDATA[")) {
            pos_ += 9;
            ReadCData();
        } else if (rest.starts_with("<!")) {
            SkipDeclaration();
        } else if (rest.starts_with("</")) {
            std::string_view tag;
            if (ReadTag(&tag)) EndElement(TrimXmlBlanks(tag.substr(1)));
        } else if (rest.size() >= 2 && IsNameStart(rest[1])) {
            std::string_view tag;
            if (ReadTag(&tag)) StartElement(tag);
        } else if (rest.size() < 2) {
            pos_ = buf_.size();
            EndsInside("a tag");
        } else {
            Malformed("a \"<\" that starts no tag");
        }
    }

    void ReadCData() {
        if (!inLoc_ || locBad_) {
            if (!SkipPast("]]>", nullptr)) EndsInside("a CDATA section");
            return;
        }
        // CDATA is taken as it stands, without references: decode the text before it first.
        DecodeLocText();
        Capture capture{&loc_, kSitemapMaxLocBytes + kMaxLocTextBytes};
        if (!SkipPast("]]>", &capture)) EndsInside("a CDATA section");
        if (capture.overflow) locBad_ = true;
    }

    // Skips a declaration (a DOCTYPE, with its internal subset in brackets) unread.
    void SkipDeclaration() {
        pos_ += 2;
        char quote = 0;
        int brackets = 0;
        for (;;) {
            while (pos_ < buf_.size()) {
                char c = buf_[pos_];
                if (quote != 0) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '[') {
                    ++brackets;
                } else if (c == ']') {
                    if (brackets > 0) --brackets;
                } else if (c == '>' && brackets == 0) {
                    ++pos_;
                    return;
                } else if (c == '<' && brackets > 0 && Ensure(4) && Rest().starts_with("<!--")) {
                    // A comment in the subset may hold quotes and brackets of its own.
                    pos_ += 4;
                    if (!SkipPast("-->", nullptr)) {
                        EndsInside("a comment");
                        return;
                    }
                    continue;
                }
                ++pos_;
            }
            if (!More()) {
                EndsInside("a declaration");
                return;
            }
        }
    }

    // A tag from its "<" to its ">" (quoted values may hold ">"); *tag is what lies between.
    bool ReadTag(std::string_view* tag) {
        std::size_t j = pos_ + 1;
        char quote = 0;
        for (;;) {
            for (; j < buf_.size(); ++j) {
                char c = buf_[j];
                if (quote != 0) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    *tag = std::string_view(buf_).substr(pos_ + 1, j - pos_ - 1);
                    pos_ = j + 1;
                    return true;
                }
            }
            if (j - pos_ > kMaxTagBytes) {
                Malformed("a tag longer than 64 KiB");
                return false;
            }
            std::size_t offset = j - pos_;
            if (!More()) {
                pos_ = buf_.size();
                EndsInside("a tag");
                return false;
            }
            j = pos_ + offset;
        }
    }

    // The namespace declarations among a start tag's attributes. False when the attributes
    // are not name="value" pairs.
    bool ReadAttributes(std::string_view attributes, std::size_t depth) {
        for (;;) {
            attributes = TrimXmlBlanks(attributes);
            if (attributes.empty()) return true;
            std::size_t nameEnd = 0;
            while (nameEnd < attributes.size() && attributes[nameEnd] != '=' &&
                   !IsXmlBlank(attributes[nameEnd])) {
                ++nameEnd;
            }
            std::string_view name = attributes.substr(0, nameEnd);
            attributes = TrimXmlBlanks(attributes.substr(nameEnd));
            if (name.empty() || attributes.empty() || attributes.front() != '=') return false;
            attributes = TrimXmlBlanks(attributes.substr(1));
            if (attributes.empty() || (attributes.front() != '"' && attributes.front() != '\'')) {
                return false;
            }
            std::size_t close = attributes.find(attributes.front(), 1);
            if (close == std::string_view::npos) return false;
            std::string_view value = attributes.substr(1, close - 1);
            attributes.remove_prefix(close + 1);
            if (name != "xmlns" && !name.starts_with("xmlns:")) continue;
            if (bindings_.size() >= kMaxBindings) continue;
            Binding binding{std::string(name.substr(name == "xmlns" ? 5 : 6)), {}, depth};
            if (!AppendDecoded(value, &binding.uri)) binding.uri = value;
            bindings_.push_back(std::move(binding));
        }
    }

    // Whether an element's name puts it in the sitemap namespace: no prefix (a sitemap in
    // the default namespace, or in none, as many are written), or a prefix bound to it.
    bool InSitemapNamespace(std::string_view qualified) const {
        std::size_t colon = qualified.find(':');
        if (colon == std::string_view::npos) return true;
        std::string_view prefix = qualified.substr(0, colon);
        for (auto b = bindings_.rbegin(); b != bindings_.rend(); ++b) {
            if (b->prefix == prefix) return IsSitemapNamespace(b->uri);
        }
        return false;
    }

    void StartElement(std::string_view tag) {
        bool empty = !tag.empty() && tag.back() == '/';
        if (empty) tag.remove_suffix(1);
        std::size_t nameEnd = 0;
        while (nameEnd < tag.size() && !IsXmlBlank(tag[nameEnd])) ++nameEnd;
        std::string_view name = tag.substr(0, nameEnd);
        std::size_t depth = depth_ + 1;
        if (root_ == Root::kClosed) {
            std::string what = "a second root element ";
            what += Shown(name);
            Malformed(what);
            return;
        }
        // Declarations matter only where a sitemap's own elements stand.
        if (depth <= 3 && !ReadAttributes(tag.substr(nameEnd), depth)) {
            std::string what = "the attributes of ";
            what += Shown(name);
            Malformed(what);
            return;
        }
        bool ours = InSitemapNamespace(name);
        std::string_view local = LocalName(name);
        if (depth == 1) {
            if (ours && local == "urlset") {
                root_ = Root::kUrlset;
            } else if (ours && local == "sitemapindex") {
                root_ = Root::kIndex;
            } else {
                std::string text = "not a sitemap: the root element is ";
                text += Shown(name);
                Fail(std::move(text));
                return;
            }
        } else if (depth == 2) {
            inEntry_ = ours && local == (root_ == Root::kUrlset ? "url" : "sitemap");
            entryHasLoc_ = false;
        } else if (depth == 3) {
            if (inEntry_ && !entryHasLoc_ && ours && local == "loc") {
                inLoc_ = true;
                locBad_ = false;
                locText_.clear();
                loc_.clear();
            }
        } else if (inLoc_) {
            locBad_ = true;  // a <loc> holds text only
        }
        depth_ = depth;
        if (depth <= kTrackedDepth) names_.emplace_back(name);
        if (empty) EndOfElement();
    }

    void EndElement(std::string_view name) {
        if (depth_ == 0) {
            std::string what = "an end tag </";
            what += Shown(name).substr(1);
            what += " with no element open";
            Malformed(what);
            return;
        }
        if (depth_ <= kTrackedDepth && names_.back() != name) {
            std::string what = "</";
            what += Shown(name).substr(1);
            what += " where </";
            what += Shown(names_.back()).substr(1);
            what += " was due";
            Malformed(what);
            return;
        }
        EndOfElement();
    }

    void EndOfElement() {
        if (depth_ == 3 && inLoc_) EndOfLoc();
        if (depth_ == 2) inEntry_ = false;
        if (depth_ == 1) root_ = Root::kClosed;
        if (depth_ <= kTrackedDepth) names_.pop_back();
        while (!bindings_.empty() && bindings_.back().depth >= depth_) bindings_.pop_back();
        --depth_;
    }

    void DecodeLocText() {
        if (!locBad_ && !AppendDecoded(locText_, &loc_)) locBad_ = true;
        locText_.clear();
    }

    void EndOfLoc() {
        inLoc_ = false;
        DecodeLocText();
        if (locBad_) return;
        std::string_view url = TrimXmlBlanks(loc_);
        if (url.empty() || url.size() > kSitemapMaxLocBytes) return;
        if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) return;
        if (std::any_of(url.begin(), url.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
            return;
        }
        bool page = root_ == Root::kUrlset;
        std::vector<std::string>& into = page ? out_->pages : out_->sitemaps;
        std::size_t bound = page ? limits_.maxUrls : limits_.maxFiles;
        std::size_t held = page ? pagesSoFar_ + into.size() : into.size();
        if (held >= bound) {
            out_->truncated = true;
            bounded_ = true;
            stop_ = true;
            return;
        }
        into.emplace_back(url);
        entryHasLoc_ = true;
    }

    void Finish() {
        if (!out_->error.empty() || bounded_) return;
        if (source_->LimitReached()) {
            out_->truncated = true;
            return;
        }
        if (!source_->Error().empty()) {
            out_->error = source_->Error();
            return;
        }
        if (!unfinished_.empty()) {
            std::string what = "the data end inside ";
            what += unfinished_;
            Malformed(what);
        } else if (root_ == Root::kNone) {
            Fail("not a sitemap: no XML element");
        } else if (depth_ > 0) {
            markStart_ = base_ + pos_;
            std::string what = "the data end before the end of ";
            what += Shown(names_.empty() ? std::string_view() : std::string_view(names_.back()));
            Malformed(what);
        }
    }

    XmlSource* source_;
    const SitemapLimits& limits_;
    std::size_t pagesSoFar_;
    SitemapContent* out_;

    std::string buf_;              // bytes read and not yet passed
    std::size_t pos_ = 0;          // the scanner's place in buf_
    std::size_t base_ = 0;         // bytes dropped before buf_[0]
    bool ended_ = false;           // the source has nothing more
    bool stop_ = false;            // an error, a bound, or the data ended inside a construct
    bool bounded_ = false;         // maxUrls or maxFiles stopped the reading
    std::string_view unfinished_;  // what the data ended inside
    std::size_t markStart_ = 0;    // where the markup being read starts in the XML

    Root root_ = Root::kNone;
    std::size_t depth_ = 0;
    std::vector<std::string> names_;  // of the open elements, kTrackedDepth deep at most
    std::vector<Binding> bindings_;
    bool inEntry_ = false;      // in a <url> of a <urlset> or a <sitemap> of an index
    bool entryHasLoc_ = false;  // the entry's URL is taken; later <loc>s are not
    bool inLoc_ = false;
    bool locBad_ = false;  // too long, an unknown entity, or an element inside
    std::string locText_;  // the <loc>'s text since the last CDATA section, undecoded
    std::string loc_;      // the <loc>'s text decoded so far
};

}  // namespace

SitemapContent ParseSitemap(std::string_view body, const SitemapLimits& limits,
                            std::size_t pagesSoFar) {
    SitemapContent content;
    XmlSource source(body, limits.maxBytes);
    SitemapScanner scanner(&source, limits, pagesSoFar, &content);
    scanner.Run();
    return content;
}
