#include "report/macro_variables.h"

#include <cstdio>
#include <cstring>

#include "report/macro_host_rexx.h"

namespace {

constexpr const char* kNames[] = {
    "vlReportName",
    "vlReportDescription",
    "vlServerURL",
    "vlServerRoot",
    "vlDocumentRoot",
    "vlTopHTML",
    "vlTotalBytes",
    "vlDeep",
    "vllDoc",
    "vllPhysical",
    "vllFileSize",
    "vllHTMLTag",
    "vllFileType",
    "vllMatched",
    "vllLocalFound",
    "vllAnchorFound",
    "vllServerRoot",
    "vllOffSite",
    "vllHTTPOffSite",
    "vllAccessCount",
    "vllHTTPStatusCode",
    "vllNewHTTP",
    "vllFinalHTTP",
    "vllHTTPNote",
    "vllSuggestion",
    "vllHTTPUnverified",
    "vllHTTPAccepted",
    "vllHTTPExcluded",
    "vllHTTPCached",
    "vllParent",
    "vllLineNo",
    "vlpDoc",
    "vlpPhysical",
    "vlpFileSize",
    "vlpHTMLTag",
    "vlpFileType",
    "vlpMatched",
    "vlpLocalFound",
    "vlpServerRoot",
    "vlpOffSite",
    "vlpHTTPOffSite",
    "vlpAccessCount",
};
static_assert(std::size(kNames) == static_cast<std::size_t>(MacroVar::kCount));

// The words with which a macro can name a variable at run time.
constexpr const char* kDynamicWords[] = {"value", "interpret", "symbol", "expose", "drop"};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether word (lower case) occurs in text, in any letter case.
bool Occurs(std::string_view lowered, const char* word) {
    std::string_view w(word);
    std::string folded(w.size(), '\0');
    for (std::size_t i = 0; i < w.size(); ++i) folded[i] = Lower(w[i]);
    return lowered.find(folded) != std::string_view::npos;
}

}  // namespace

const char* MacroVarName(MacroVar var) { return kNames[static_cast<std::size_t>(var)]; }

MacroVarSet VariablesReadBy(std::string_view source) {
    std::string lowered(source.size(), '\0');
    for (std::size_t i = 0; i < source.size(); ++i) lowered[i] = Lower(source[i]);
    MacroVarSet reads;
    for (const char* word : kDynamicWords) {
        if (Occurs(lowered, word)) return reads.set();
    }
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        if (Occurs(lowered, kNames[i])) reads.set(i);
    }
    return reads;
}

void MacroVarBatch::Text(MacroVar var, const char* value) {
    if (!wanted_.test(static_cast<std::size_t>(var)) || count_ == kMax) return;
    entries_[count_++] = {var, value, std::strlen(value)};
}

void MacroVarBatch::Number(MacroVar var, ULONG value) {
    if (!wanted_.test(static_cast<std::size_t>(var)) || count_ == kMax) return;
    char* text = numbers_[count_];
    int n = std::snprintf(text, sizeof numbers_[0], "%d", static_cast<int>(value));
    entries_[count_++] = {var, text, static_cast<std::size_t>(n)};
}

void MacroVarBatch::Flush() {
    if (count_ == 0) return;
    rexx::SHVBLOCK blocks[kMax]{};
    for (std::size_t i = 0; i < count_; ++i) {
        const Entry& e = entries_[i];
        rexx::SHVBLOCK& shv = blocks[i];
        const char* name = MacroVarName(e.var);
        std::size_t nameLen = std::strlen(name);
        shv.shvnext = i + 1 < count_ ? &blocks[i + 1] : nullptr;
        shv.shvname.strptr = const_cast<char*>(name);
        shv.shvname.strlength = nameLen;
        shv.shvnamelen = nameLen;
        shv.shvvalue.strptr = const_cast<char*>(e.value);
        shv.shvvalue.strlength = e.length;
        shv.shvvaluelen = e.length;
        shv.shvcode = RXSHV_SYSET;
    }
    rexx::RexxVariablePool(blocks);
    count_ = 0;
}
