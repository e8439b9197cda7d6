#include "report/macro_variables.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "report/macro_host_rexx.h"

namespace {

constexpr std::string_view kNames[] = {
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
constexpr std::string_view kDynamicWords[] = {"value", "interpret", "symbol", "expose", "drop"};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether word occurs in text (lower case), in any letter case.
bool Occurs(std::string_view lowered, std::string_view word) {
    std::string folded(word.size(), '\0');
    for (std::size_t i = 0; i < word.size(); ++i) folded[i] = Lower(word[i]);
    return lowered.find(folded) != std::string_view::npos;
}

}  // namespace

const char* MacroVarName(MacroVar var) { return kNames[static_cast<std::size_t>(var)].data(); }

MacroVarSet VariablesReadBy(std::string_view source) {
    std::string lowered(source.size(), '\0');
    for (std::size_t i = 0; i < source.size(); ++i) lowered[i] = Lower(source[i]);
    MacroVarSet reads;
    for (std::string_view word : kDynamicWords) {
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
    // "%d" of the value as a signed 32-bit number, written from the end of the buffer by hand:
    // this runs for every number of every record of a report.
    char* end = numbers_[count_] + sizeof numbers_[0];
    char* p = end;
    auto n = static_cast<std::int32_t>(value);
    // The magnitude as unsigned, so that the smallest number has one too.
    std::uint32_t magnitude =
        n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (n < 0) *--p = '-';
    entries_[count_++] = {var, p, static_cast<std::size_t>(end - p)};
}

void MacroVarBatch::Flush() {
    if (count_ == 0) return;
    rexx::SHVBLOCK blocks[kMax];  // only the first count_ are filled and handed on
    for (std::size_t i = 0; i < count_; ++i) {
        const Entry& e = entries_[i];
        rexx::SHVBLOCK& shv = blocks[i];
        std::string_view name = kNames[static_cast<std::size_t>(e.var)];
        shv.shvnext = i + 1 < count_ ? &blocks[i + 1] : nullptr;
        shv.shvname.strptr = const_cast<char*>(name.data());
        shv.shvname.strlength = name.size();
        shv.shvnamelen = name.size();
        shv.shvvalue.strptr = const_cast<char*>(e.value);
        shv.shvvalue.strlength = e.length;
        shv.shvvaluelen = e.length;
        shv.shvcode = RXSHV_SYSET;
        shv.shvret = 0;
    }
    rexx::RexxVariablePool(blocks);
    count_ = 0;
}
