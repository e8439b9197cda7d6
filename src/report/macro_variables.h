// The variables the report macros are given: their names, which of them a macro's text can
// read, and a batch that hands the interpreter a run's variables in one call.
#pragma once

#include <bitset>
#include <cstddef>
#include <string_view>

#include "base/types.h"

// Every variable the variable exit sets, in the order it sets them.
enum class MacroVar : int {
    // report start and end
    kReportName,
    kReportDescription,
    kServerURL,
    kServerRoot,
    kDocumentRoot,
    kTopHTML,
    // section end, and the depth of a record
    kTotalBytes,
    kDeep,
    // the record
    kDoc,
    kPhysical,
    kFileSize,
    kHTMLTag,
    kFileType,
    kMatched,
    kLocalFound,
    kAnchorFound,
    kServerRootLink,
    kOffSite,
    kHTTPOffSite,
    kAccessCount,
    kHTTPStatusCode,
    kNewHTTP,
    kFinalHTTP,
    kHTTPNote,
    kSuggestion,
    kHTTPUnverified,
    kHTTPAccepted,
    kHTTPExcluded,
    kHTTPCached,
    kParent,
    kLineNo,
    // the document a link record was found in
    kParentDoc,
    kParentPhysical,
    kParentFileSize,
    kParentHTMLTag,
    kParentFileType,
    kParentMatched,
    kParentLocalFound,
    kParentServerRoot,
    kParentOffSite,
    kParentHTTPOffSite,
    kParentAccessCount,
    kCount
};

// The name the macros know a variable by ("vllDoc", ...).
const char* MacroVarName(MacroVar var);

// A set of variables, one bit each.
using MacroVarSet = std::bitset<static_cast<std::size_t>(MacroVar::kCount)>;

// The variables a macro's source text can read: those whose name occurs in it (in any letter
// case, in a comment or a string too), or every one when the text can name a variable at run
// time (VALUE, INTERPRET, SYMBOL, EXPOSE or DROP occurs in it). Without those words a macro
// reaches only the variables its text names, so leaving out the others changes nothing it can
// see, and each run costs only what it reads.
MacroVarSet VariablesReadBy(std::string_view source);

// The variables of one run, collected and then set with one call of the interpreter's variable
// pool. Only those in the set given are kept. Only valid while a macro runs (from the variable
// exit).
class MacroVarBatch {
  public:
    explicit MacroVarBatch(const MacroVarSet& wanted) : wanted_(wanted) {}
    MacroVarBatch(const MacroVarBatch&) = delete;
    MacroVarBatch& operator=(const MacroVarBatch&) = delete;

    // A text; it must live until Flush.
    void Text(MacroVar var, const char* value);
    // A number ("%d" of the value as a signed 32-bit number).
    void Number(MacroVar var, ULONG value);
    // "Yes" when value is not 0, else "No".
    void YesNo(MacroVar var, ULONG value) { Text(var, value != 0 ? "Yes" : "No"); }
    // Sets every variable collected, in the order given.
    void Flush();

  private:
    struct Entry {
        MacroVar var;
        const char* value;
        std::size_t length;
    };
    static constexpr std::size_t kMax = static_cast<std::size_t>(MacroVar::kCount);
    const MacroVarSet& wanted_;
    // Filled from the front as variables are added; left uninitialised, since a batch is made
    // for every macro run.
    Entry entries_[kMax];
    char numbers_[kMax][12];  // "-2147483648" is the longest
    std::size_t count_ = 0;
};
