// Making the plan: where each link with a suggestion is written in its document's text.
#include "job/link_fixes.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/file_text.h"
#include "base/text.h"
#include "scan/extract.h"

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Whether a tag's attribute holds one URL of its own (the tag table's kURL rows).
bool HoldsOneURL(std::string_view tag, std::string_view attribute) {
    for (const LinkTag& row : kLinkTags) {
        if (row.form == LinkValueForm::kURL && EqualNoCase(tag, row.tag) &&
            EqualNoCase(attribute, row.attribute)) {
            return true;
        }
    }
    return false;
}

// One attribute value of a link attribute, as the document holds it.
struct WrittenValue {
    std::size_t at;      // first byte of the value (inside its quotes)
    std::size_t length;  // up to its closing quote
    char quote;          // '"', '\'', or 0 for a bare value
    unsigned long line;  // line of the tag's "<", as the scan counts it
};

// The values of the link attributes of every tag of doc, read as the scan reads tags: names
// after blanks or "/", values after "=" quoted with ' or " or bare up to a blank or ">".
// Comments, declarations and end tags are passed over, each ending where the scan ends it.
std::string_view TrimBlanks(std::string_view s);

// Only the values whose text, blanks at either end aside, is one of wanted are kept.
std::vector<WrittenValue> LinkValues(std::string_view doc,
                                     const std::unordered_set<std::string_view>& wanted,
                                     bool* hasBase) {
    std::vector<WrittenValue> values;
    unsigned long line = 1;
    std::size_t counted = 0;
    std::size_t p = 0;
    while ((p = doc.find('<', p)) != std::string_view::npos) {
        line += static_cast<unsigned long>(std::count(doc.begin() + static_cast<long>(counted),
                                                      doc.begin() + static_cast<long>(p), '\n'));
        counted = p;
        p += 1;
        while (p < doc.size() && doc[p] != '\0' && static_cast<unsigned char>(doc[p]) <= 32) ++p;
        // Comments, declarations and processing instructions end at the first ">".
        if (p < doc.size() && (doc[p] == '!' || doc[p] == '?')) {
            p = doc.find('>', p);
            if (p == std::string_view::npos) break;
            continue;
        }
        const bool endTag = p < doc.size() && doc[p] == '/';
        if (endTag) ++p;
        std::size_t nameBegin = p;
        while (p < doc.size() && !IsSpace(doc[p]) && doc[p] != '/' && doc[p] != '>') ++p;
        std::string_view tag = doc.substr(nameBegin, p - nameBegin);
        while (p < doc.size() && doc[p] != '>') {
            if (IsSpace(doc[p]) || doc[p] == '/') {
                ++p;
                continue;
            }
            std::size_t attrBegin = p++;
            while (p < doc.size() && !IsSpace(doc[p]) && doc[p] != '/' && doc[p] != '>' &&
                   doc[p] != '=') {
                ++p;
            }
            std::string_view attribute = doc.substr(attrBegin, p - attrBegin);
            std::size_t q = p;
            while (q < doc.size() && IsSpace(doc[q])) ++q;
            if (q >= doc.size() || doc[q] != '=') {
                p = q;
                continue;
            }
            p = q + 1;
            while (p < doc.size() && IsSpace(doc[p])) ++p;
            WrittenValue value{p, 0, 0, line};
            if (p < doc.size() && (doc[p] == '"' || doc[p] == '\'')) {
                value.quote = doc[p];
                std::size_t close = doc.find(doc[p], p + 1);
                if (close == std::string_view::npos) return values;  // open to the end
                value.at = p + 1;
                value.length = close - p - 1;
                p = close + 1;
            } else {
                while (p < doc.size() && !IsSpace(doc[p]) && doc[p] != '>') ++p;
                value.length = p - value.at;
            }
            if (!endTag && EqualNoCase(tag, "base") && EqualNoCase(attribute, "href")) {
                *hasBase = true;
            }
            if (!endTag && wanted.count(TrimBlanks(doc.substr(value.at, value.length))) != 0 &&
                HoldsOneURL(tag, attribute)) {
                values.push_back(value);
            }
        }
    }
    return values;
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
    return s;
}

bool IsRelative(std::string_view link) {
    if (link.empty() || link[0] == '/') return false;
    std::size_t colon = link.find(':');
    std::size_t slash = link.find('/');
    return colon == std::string_view::npos || (slash != std::string_view::npos && slash < colon);
}

struct Edit {
    std::size_t at;
    std::size_t length;
    const char* text;
};

// Plans one document: its links with suggestions, in chain order.
void PlanDocument(const LinkRecord* document, const std::vector<const LinkRecord*>& links,
                  const std::string& documentRoot, FixPlan* plan) {
    const std::string path = document->physical.CStr();
    auto leaveOut = [&](const LinkRecord* r, const std::string& why) {
        plan->leftOut.push_back(LeftOutLink{
            path, r->lineNo, r->Text(), r->Suggestion() != nullptr ? r->Suggestion() : "", why});
    };
    auto leaveAllOut = [&](const std::string& why) {
        for (const LinkRecord* r : links) leaveOut(r, why);
    };
    std::string text;
    if (!ReadFileText(path, &text).empty()) {
        leaveAllOut("the document cannot be read");
        return;
    }
    if (text.size() != document->FileSize()) {
        plan->changed.push_back(path);
        return;
    }
    const std::string prefix = documentRoot + "/";
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size()) {
        leaveAllOut("the document is not below the document root");
        return;
    }
    std::string relative = path.substr(prefix.size());
    // A patch names a file up to the end of its line: a name with a line end, a tab or a quote
    // in front cannot be written there, nor can a text with NUL bytes.
    if (relative.find_first_of("\n\r\t") != std::string::npos || relative[0] == '"') {
        leaveAllOut("the document's name cannot be written in a patch");
        return;
    }
    if (text.find('\0') != std::string::npos) {
        leaveAllOut("the document holds NUL bytes");
        return;
    }
    bool hasBase = false;
    std::unordered_set<std::string_view> wanted;
    for (const LinkRecord* r : links) wanted.insert(TrimBlanks(r->Text()));
    const std::vector<WrittenValue> values = LinkValues(text, wanted, &hasBase);
    // The values by their text as written and, where blanks surround it, without them: a
    // document with thousands of links (an index) is read once, not once per link.
    std::unordered_map<std::string_view, std::vector<const WrittenValue*>> byText;
    for (const WrittenValue& v : values) {
        std::string_view written = std::string_view(text).substr(v.at, v.length);
        byText[written].push_back(&v);
        std::string_view trimmed = TrimBlanks(written);
        if (trimmed != written) byText[trimmed].push_back(&v);
    }
    std::vector<Edit> edits;
    bool changed = false;
    for (const LinkRecord* r : links) {
        const std::string_view link = r->Text();
        if (link.find('&') != std::string_view::npos) {
            leaveOut(r, "written with character references");
            continue;
        }
        if (hasBase && IsRelative(link)) {
            leaveOut(r, "a relative link of a document with a base element");
            continue;
        }
        std::vector<const WrittenValue*> exact;
        unsigned long odd = 0;
        unsigned long firstLine = 0;
        auto at = byText.find(link);
        if (at != byText.end()) {
            for (const WrittenValue* v : at->second) {
                const bool same = std::string_view(text).substr(v->at, v->length) == link;
                if (firstLine == 0) firstLine = v->line;
                if (same && v->quote != 0) {
                    exact.push_back(v);
                } else {
                    ++odd;
                }
            }
        }
        if (firstLine == 0) {
            leaveOut(r, "not written as an attribute value of its own (srcset, refresh, CSS)");
            continue;
        }
        // The scan saw the link first on its line (an occurrence this reading cannot place,
        // in a srcset or a style sheet, may come before the first it finds); one before it, or
        // more occurrences than the scan counted, and the text is not the one it read.
        if (firstLine < r->lineNo || exact.size() + odd > r->accessCount) {
            changed = true;
            break;
        }
        if (odd > 0) leaveOut(r, "odd quoting (unquoted, or blanks inside the quotes)");
        if (exact.size() + odd < r->accessCount) {
            leaveOut(r, "not written as an attribute value of its own (srcset, refresh, CSS)");
        }
        for (const WrittenValue* v : exact)
            edits.push_back(Edit{v->at, v->length, r->Suggestion()});
    }
    if (changed) {
        plan->changed.push_back(path);
        return;
    }
    if (edits.empty()) return;
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });
    DocumentFix fix{path, std::move(relative), std::move(text), "", 0};
    std::size_t from = 0;
    for (const Edit& e : edits) {
        fix.after.append(fix.before, from, e.at - from);
        fix.after.append(e.text);
        from = e.at + e.length;
    }
    fix.after.append(fix.before, from, std::string::npos);
    fix.links = edits.size();
    plan->documents.push_back(std::move(fix));
}

}  // namespace

FixPlan PlanFixes(LinkRecord* root, const std::string& documentRoot, const CancelToken& cancel) {
    FixPlan plan;
    plan.made = true;
    // The links with suggestions by document, documents in walk order.
    std::vector<const LinkRecord*> documents;
    std::unordered_map<const LinkRecord*, std::vector<const LinkRecord*>> links;
    ForEachRecord(root, cancel, [&](LinkRecord* r) {
        if ((r->status & LLS_HTMLTAG) != 0 && r->Suggestion() != nullptr &&
            r->document != nullptr) {
            auto [it, fresh] = links.try_emplace(r->document);
            if (fresh) documents.push_back(r->document);
            it->second.push_back(r);
        }
    });
    for (const LinkRecord* document : documents) {
        cancel.ThrowIfCancelled();
        PlanDocument(document, links[document], documentRoot, &plan);
    }
    return plan;
}
